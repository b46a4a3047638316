// Run-finish report to the launcher and the start-up banner.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/app.h"
#include "qves/log.h"
#include "qves/process.h"
#include "util_test_support.h"

namespace {

class RunFinishTest : public ::testing::Test {
 protected:
  void SetUp() override { qves::LogSetStderr(false); }
  void TearDown() override {
    unsetenv("WRITE_FIFO_PATH");
    qves::LogSetStderr(true);
  }
  testsupport::TempDir dir_;
};

}  // namespace

TEST_F(RunFinishTest, WritesTheProgramNameAndRunFinishToTheLauncherFifo) {
  qves::QVPipe pipe;  // the launcher's end
  ASSERT_TRUE(pipe.Open(dir_.file("supervisor.fifo")));
  setenv("WRITE_FIFO_PATH", dir_.file("supervisor.fifo").c_str(), 1);
  ASSERT_TRUE(app::App::AppRunFinish());
  char buf[128];
  const int n = pipe.Read(buf, sizeof(buf), 1000);
  ASSERT_GT(n, 0);
  ASSERT_LE(n, 64);
  const std::string msg(buf, n);
  EXPECT_EQ(msg, std::string(program_invocation_short_name) + " RUN_FINISH");
}

TEST_F(RunFinishTest, LongProgramNamesAreShortenedToSixtyFourBytes) {
  qves::QVPipe pipe;
  ASSERT_TRUE(pipe.Open(dir_.file("f")));
  setenv("WRITE_FIFO_PATH", dir_.file("f").c_str(), 1);
  char* saved = program_invocation_short_name;
  std::string longname(100, 'n');
  program_invocation_short_name = &longname[0];
  const bool ok = app::App::AppRunFinish();
  program_invocation_short_name = saved;
  ASSERT_TRUE(ok);
  char buf[128];
  const int n = pipe.Read(buf, sizeof(buf), 1000);
  ASSERT_EQ(n, 64);
  EXPECT_EQ(std::string(buf, n), std::string(53, 'n') + " RUN_FINISH");
}

TEST_F(RunFinishTest, WithoutALauncherTheDaemonCarriesOn) {
  // Variable unset.
  unsetenv("WRITE_FIFO_PATH");
  EXPECT_FALSE(app::App::AppRunFinish());
  // FIFO missing: nothing is created in its place.
  setenv("WRITE_FIFO_PATH", dir_.file("missing.fifo").c_str(), 1);
  EXPECT_FALSE(app::App::AppRunFinish());
  struct stat st;
  EXPECT_NE(stat(dir_.file("missing.fifo").c_str(), &st), 0);
  // FIFO without a reader: fails at once instead of waiting for one.
  ASSERT_EQ(mkfifo(dir_.file("noreader.fifo").c_str(), 0666), 0);
  setenv("WRITE_FIFO_PATH", dir_.file("noreader.fifo").c_str(), 1);
  EXPECT_FALSE(app::App::AppRunFinish());
  // A plain file is left alone.
  testsupport::WriteFile(dir_.file("plain"), "keep");
  setenv("WRITE_FIFO_PATH", dir_.file("plain").c_str(), 1);
  EXPECT_FALSE(app::App::AppRunFinish());
  EXPECT_EQ(testsupport::ReadFile(dir_.file("plain")), "keep");
}

TEST(DebugPrint, BannerNamesTheProgramItsArgumentsAndBuild) {
  testsupport::TempDir dir;
  fflush(stdout);
  const int saved = dup(1);
  const int f = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(f, 0);
  dup2(f, 1);
  close(f);
  qves::LogSetStderr(false);
  char a0[] = "./dp_hub";
  char a1[] = "-p";
  char a2[] = "7";
  char* argv[] = {a0, a1, a2, nullptr};
  app::App::DebugPrint(3, argv);
  app::App::DebugPrint(0, nullptr);  // nothing to show, still no crash
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  qves::LogSetStderr(true);
  const std::string out = testsupport::ReadFile(dir.file("out"));
  EXPECT_NE(out.find("program : ./dp_hub (pid " + std::to_string(getpid()) + ")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("args    : ./dp_hub -p 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("build   : "), std::string::npos);
}
