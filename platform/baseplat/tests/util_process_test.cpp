// vsystem, qv_getopt and the launcher FIFO.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "qves/process.h"
#include "util_test_support.h"

using testsupport::TempDir;

TEST(Vsystem, ReturnsTheWaitStatusLikeSystem) {
  TempDir dir;
  EXPECT_EQ(vsystem("exit 3"), 3 << 8);
  EXPECT_EQ(vsystem("true"), 0);
  EXPECT_EQ(vsystem(nullptr), 1);
  EXPECT_EQ(vsystem("/nonexistent/program 2>/dev/null"), 127 << 8);
  const std::string cmd = "echo hello > '" + dir.file("out.txt") + "'";
  EXPECT_EQ(vsystem(cmd.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(dir.file("out.txt")), "hello\n");
}

TEST(QvGetopt, ParsesTwoCommandLinesInOneProcess) {
  auto parse = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::string seen;
    int c;
    while ((c = qv_getopt(static_cast<int>(args.size()), argv.data(), "p:w:h")) != -1) {
      seen.push_back(static_cast<char>(c));
      if (optarg) seen += std::string("=") + optarg;
      seen.push_back(';');
    }
    return seen;
  };
  EXPECT_EQ(parse({"dp_hub", "-p", "7", "-w", "x", "-h"}), "p=7;w=x;h;");
  EXPECT_EQ(parse({"dp_hub", "-h", "-p5"}), "h;p=5;");
  EXPECT_EQ(parse({"dp_hub"}), "");

  // The same argv array scanned twice gives the same options both times.
  std::vector<std::string> args = {"prog", "-p", "3"};
  std::vector<char*> argv = {&args[0][0], &args[1][0], &args[2][0], nullptr};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(qv_getopt(3, argv.data(), "p:w:h"), 'p') << round;
    EXPECT_STREQ(optarg, "3");
    EXPECT_EQ(qv_getopt(3, argv.data(), "p:w:h"), -1);
  }
}

TEST(QVPipe, OpenMakesTheFifoAndReadsWithoutAWriter) {
  TempDir dir;
  const std::string path = dir.file("supervisor.fifo");
  qves::QVPipe pipe;
  ASSERT_TRUE(pipe.Open(path));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  char buf[64];
  EXPECT_EQ(pipe.Read(buf, sizeof(buf), 0), 0);  // nothing yet, no end-of-file either

  // A reporter opens it write-only and non-blocking, as a started program does.
  const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(w, 0);
  const char msg[] = "analyzer_app RUN_FINISH";
  ASSERT_EQ(write(w, msg, sizeof(msg) - 1), static_cast<ssize_t>(sizeof(msg) - 1));
  close(w);
  const int n = pipe.Read(buf, sizeof(buf), 1000);
  ASSERT_EQ(n, static_cast<int>(sizeof(msg) - 1));
  EXPECT_EQ(std::string(buf, n), msg);
  // The writer closed: still no end-of-file, the next read just times out.
  EXPECT_EQ(pipe.Read(buf, sizeof(buf), 10), 0);

  // An existing FIFO is reused.
  qves::QVPipe again;
  EXPECT_TRUE(again.Open(path));
}

TEST(QVPipe, BlockingReadWakesWhenDataArrives) {
  TempDir dir;
  qves::QVPipe pipe;
  ASSERT_TRUE(pipe.Open(dir.file("f")));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int w = open(dir.file("f").c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) {
      if (write(w, "x RUN_FINISH", 12) < 0) {
      }
      close(w);
    }
  });
  char buf[64];
  const int n = pipe.Read(buf, sizeof(buf));
  writer.join();
  ASSERT_EQ(n, 12);
  EXPECT_EQ(std::string(buf, n), "x RUN_FINISH");
}

TEST(QVPipe, RefusesAPathThatIsNotAFifo) {
  TempDir dir;
  testsupport::WriteFile(dir.file("plain"), "data");
  qves::QVPipe pipe;
  EXPECT_FALSE(pipe.Open(dir.file("plain")));
  EXPECT_FALSE(pipe.Open(dir.file("no/such/dir/f")));
  char buf[4];
  EXPECT_EQ(pipe.Read(buf, sizeof(buf), 0), -1);
  EXPECT_EQ(testsupport::ReadFile(dir.file("plain")), "data");
}
