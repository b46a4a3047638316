#include "common/timing/debug_log_printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "common/timing/time_dur.h"
#include "printer_test_support.h"
#include "baseplat_testing/temp_dir.h"

namespace qvas {
namespace {

using platesense_test::WaitFor;

TEST(LogLevelName, NamesEveryLevelAndUnknown) {
  const struct {
    int level;
    const char* name;
  } cases[] = {{0, "DEBUG"}, {1, "INFO"}, {2, "WARNING"}, {3, "ERROR"},
               {4, "KEY"},   {5, "NONE"}, {6, "UNKNOWN"}, {-1, "UNKNOWN"}};
  for (const auto& c : cases)
    EXPECT_STREQ(LP_LEVEL_ToString(static_cast<LP_LEVEL_S>(c.level)), c.name) << c.level;
}

TEST(LevelFileText, FirstIntegerZeroToFiveOnly) {
  const struct {
    const char* text;
    int level;
  } cases[] = {{"0", 0},          {"5\n", 5},      {" 2 and further words", 2},
               {"\t\n3", 3},      {"+1", 1},       {"4x", 4},
               {"7", -1},         {"6", -1},       {"-1", -1},
               {"", -1},          {"abc 2", -1},   {"  ", -1},
               {"99999999999999999999", -1},       {"-0", 0}};
  for (const auto& c : cases) {
    std::string s(c.text);
    EXPECT_EQ(ParseAlgLogLevel(s.data(), s.size()), c.level) << "'" << c.text << "'";
  }
  // The text need not be terminated: a digit cut off at the buffer's end is not read beyond.
  const char cut[] = {'1', '2'};
  EXPECT_EQ(ParseAlgLogLevel(cut, 1), 1);
}

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugPrintLevel(LP_LEVEL_ERROR); }
  void TearDown() override {
    UInitDebugLogPrinter();
    SetDebugPrintLevel(LP_LEVEL_ERROR);
  }
};

TEST_F(PrinterTest, LineHasStampLevelFileAndLine) {
  testing::internal::CaptureStdout();
  DebugLogPrinter(LP_LEVEL_ERROR, "/some/dir/source_file.cpp", 193, "value %d of %s", 7, "x");
  DebugLogPrinter(LP_LEVEL_KEY, "plain.cpp", 5, "key line");
  std::string out = testing::internal::GetCapturedStdout();
  std::regex line(
      "\\[\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{6}\\]\\[ERROR\\]:source_file\\.cpp,193,value 7 of x\n"
      "\\[[^\\]]*\\]\\[KEY\\]:plain\\.cpp,5,key line\n");
  EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST_F(PrinterTest, ThresholdSuppressesLowerLevelsAndNoneSilencesAll) {
  testing::internal::CaptureStdout();
  for (int l = 0; l <= 5; ++l) DebugLogPrinter(static_cast<LP_LEVEL_S>(l), "f.cpp", 1, "L%d", l);
  SetDebugPrintLevel(LP_LEVEL_NONE);
  DebugLogPrinter(LP_LEVEL_KEY, "f.cpp", 1, "silenced");
  SetDebugPrintLevel(LP_LEVEL_DEBUG);
  DebugLogPrinter(LP_LEVEL_DEBUG, "f.cpp", 1, "debug now");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("L0"), std::string::npos);
  EXPECT_EQ(out.find("L2"), std::string::npos);
  EXPECT_NE(out.find("L3"), std::string::npos);
  EXPECT_NE(out.find("L4"), std::string::npos);
  EXPECT_EQ(out.find("L5"), std::string::npos);  // level 5 itself never prints
  EXPECT_EQ(out.find("silenced"), std::string::npos);
  EXPECT_NE(out.find("debug now"), std::string::npos);
}

TEST_F(PrinterTest, LongMessageIsPrintedWhole) {
  std::string big(5000, 'q');
  testing::internal::CaptureStdout();
  DebugLogPrinter(LP_LEVEL_ERROR, "f.cpp", 2, "<%s>", big.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("<" + big + ">\n"), std::string::npos);
}

TEST_F(PrinterTest, LevelFileChangesThresholdWithinPollPeriod) {
  baseplat_testing::TempDir dir("alg_log");
  std::string path = dir.path() + "/alg_log.config";
  UInitDebugLogPrinter();
  SetDebugLogConfigSource(path, 10);
  ASSERT_TRUE(InitDebugLogPrinter());

  auto write = [&](const char* text) {
    std::ofstream(path + ".tmp") << text;
    ASSERT_EQ(rename((path + ".tmp").c_str(), path.c_str()), 0);
  };
  // No file: the threshold stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(CURRENT_PRINT_LEVEL, LP_LEVEL_ERROR);

  write("0");
  EXPECT_TRUE(WaitFor([] { return CURRENT_PRINT_LEVEL == LP_LEVEL_DEBUG; }));
  write(" 2 more words");
  EXPECT_TRUE(WaitFor([] { return CURRENT_PRINT_LEVEL == LP_LEVEL_WARNING; }));
  write("7");
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(CURRENT_PRINT_LEVEL, LP_LEVEL_WARNING);
  unlink(path.c_str());  // removing the file keeps the last level
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(CURRENT_PRINT_LEVEL, LP_LEVEL_WARNING);

  // Stopping wakes the loader instead of waiting out a whole period; a later log call starts
  // a new loader that sees the file again.
  SetDebugLogConfigSource(path, 60 * 1000);
  testing::internal::CaptureStdout();
  EXPECT_EQ(UInitDebugLogPrinter(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("wait config_loader_thr_running"), std::string::npos);
  write("1");
  DebugLogPrinter(LP_LEVEL_KEY, "f.cpp", 1, "restarts the loader");
  EXPECT_TRUE(WaitFor([] { return CURRENT_PRINT_LEVEL == LP_LEVEL_INFO; }));
  SetDebugLogConfigSource(kAlgLogConfigPath, kAlgLogConfigPollMs);
}

// A loader stuck reading the file (here a FIFO nobody writes yet) is waited for, with a line
// every half second, until it ends.
TEST_F(PrinterTest, StopWaitsForABusyLoader) {
  baseplat_testing::TempDir dir("alg_log_fifo");
  std::string path = dir.path() + "/alg_log.config";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  UInitDebugLogPrinter();
  SetDebugLogConfigSource(path, 10);
  ASSERT_TRUE(InitDebugLogPrinter());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the loader now blocks in open
  testing::internal::CaptureStdout();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kAlgLogStopWaitMs + 200));
    std::ofstream(path) << "2";
  });
  EXPECT_EQ(UInitDebugLogPrinter(), 0);
  release.join();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("wait config_loader_thr_running\n"), std::string::npos) << out;
  EXPECT_EQ(CURRENT_PRINT_LEVEL, LP_LEVEL_WARNING);  // what it read before it ended
  SetDebugLogConfigSource(kAlgLogConfigPath, kAlgLogConfigPollMs);
}

TEST(TimeDurMsTest, LapsCountFromThePreviousLap) {
  TimeDurMs t;
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  int first = t.getLastDur();
  int second = t.getLastDur();
  EXPECT_GE(first, 40);
  EXPECT_LT(second, first);
  EXPECT_GE(t.getDur(), first);
  testing::internal::CaptureStdout();
  SetDebugPrintLevel(LP_LEVEL_INFO);
  t.getLastDur(true, "step one", LP_LEVEL_INFO);
  SetDebugPrintLevel(LP_LEVEL_ERROR);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_search(out, std::regex("\\[INFO\\]:time_dur\\.cpp,\\d+,\\[step one\\] use \\d+ ms\n")))
      << out;
  t.resetTime();
  EXPECT_LT(t.getDur(), first);
}

TEST(TimeDurMsTest, ClocksAgreeWithTheSystem) {
  uint64_t a = TimeDurMs::stead_now();
  uint64_t b = TimeDurMs::stead_now();
  EXPECT_LE(a, b);
  uint32_t expect = static_cast<uint32_t>(time(nullptr)) * 1000u;
  long now = TimeDurMs::sys_now();
  EXPECT_LE(static_cast<uint32_t>(now) - expect, 1000u);
  struct tm tmv = TimeDurMs::getCurTm();
  EXPECT_GE(tmv.tm_year, 120);
}

}  // namespace
}  // namespace qvas
