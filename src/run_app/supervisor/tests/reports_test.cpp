#include <gtest/gtest.h>

#include "supervisor.h"

using supervisor::TakeReports;

TEST(Reports, WholeNamesAcrossReadBoundaries) {
  std::string pending;
  // Two reports cut by a 64-byte read, a path as the name, and noise without the word.
  EXPECT_EQ(TakeReports(&pending, "cam2 RUN_FI", 11), std::vector<std::string>{});
  std::string rest = "NISH\n/mnt/app/exec/cam RUN_FINISH\nhello\n";
  EXPECT_EQ(TakeReports(&pending, rest.data(), rest.size()),
            (std::vector<std::string>{"cam2", "cam"}));
  // Reports without line ends, back to back.
  std::string two = "a RUN_FINISHb RUN_FINISH";
  EXPECT_EQ(TakeReports(&pending, two.data(), two.size()), (std::vector<std::string>{"a", "b"}));
}

TEST(Reports, UnterminatedTextIsBounded) {
  std::string pending;
  std::string junk(5000, 'x');
  TakeReports(&pending, junk.data(), junk.size());
  EXPECT_LE(pending.size(), 4096u);
  std::string tail = "\nx RUN_FINISH";
  EXPECT_EQ(TakeReports(&pending, tail.data(), tail.size()), std::vector<std::string>{"x"});
}

TEST(LaunchList, DefaultsAndWrongTypes) {
  std::vector<supervisor::AppInfo> apps;
  ASSERT_TRUE(supervisor::ParseLaunchList(
      R"({"app":[{"name":"a","timeout":"3","delay":2,"args":["-x",5],"disable_log_barrier":1},
                 {"name":"b","priority":-1}]})",
      &apps));
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].name, "b");
  EXPECT_EQ(apps[1].timeout, -1);  // a text is no number
  EXPECT_EQ(apps[1].delay, 2);
  EXPECT_FALSE(apps[1].disable_log_barrier);  // a number is no boolean
  EXPECT_EQ(apps[1].args, (std::vector<std::string>{"a", "-x", "5"}));
  ASSERT_TRUE(supervisor::ParseLaunchList(R"({"app":{}})", &apps));
  EXPECT_TRUE(apps.empty());
  EXPECT_FALSE(supervisor::ParseLaunchList("7", &apps));
}
