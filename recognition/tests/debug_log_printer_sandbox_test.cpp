// The level file at its real path, inside a device sandbox of its own (/mnt/log is the
// sandbox's). The poll period is shortened so the test needs no multi-second waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/timing/debug_log_printer.h"
#include "printer_test_support.h"

namespace qvas {
namespace {

TEST(PrinterSandbox, LevelFileUnderMntLogSetsTheLevel) {
  ASSERT_EQ(access("/mnt/log", W_OK), 0) << "not in a device sandbox";
  UInitDebugLogPrinter();
  SetDebugPrintLevel(LP_LEVEL_ERROR);
  SetDebugLogConfigSource(kAlgLogConfigPath, 10);
  std::ofstream(kAlgLogConfigPath) << "0\n";
  testing::internal::CaptureStdout();
  DebugLogPrinter(LP_LEVEL_DEBUG, __FILE__, __LINE__, "before");  // starts the loader
  EXPECT_TRUE(platesense_test::WaitFor([] { return CURRENT_PRINT_LEVEL == LP_LEVEL_DEBUG; }));
  DebugLogPrinter(LP_LEVEL_DEBUG, __FILE__, __LINE__, "after");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("before"), std::string::npos);
  EXPECT_NE(out.find("[DEBUG]:debug_log_printer_sandbox_test.cpp,"), std::string::npos) << out;
  std::ofstream(kAlgLogConfigPath) << "4 only key lines\n";
  EXPECT_TRUE(platesense_test::WaitFor([] { return CURRENT_PRINT_LEVEL == LP_LEVEL_KEY; }));
  EXPECT_EQ(UInitDebugLogPrinter(), 0);
}

}  // namespace
}  // namespace qvas
