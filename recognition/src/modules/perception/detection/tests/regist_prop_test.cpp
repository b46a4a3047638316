// Object property kinds and statistic formats; the node pool's growth, cap and recycling.
#include <gtest/gtest.h>

#include <cstdio>

#include "track/lib/object_pool.h"
#include "track/lib/regist_prop.h"
#include "track/lib/track_core.h"

namespace {

TEST(RegistProp, NamesAndStatisticFormats) {
  ASSERT_EQ(qvas::regist_prop_names.size(), 17u);
  ASSERT_EQ(qvas::VtyFmtLst.size(), 4u);
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0, "car_plate"}, {1, "car_head"}, {7, "car_body"}, {8, "car_fake_plate_obj"},
               {11, "non_vehicle"}, {15, "bowei"}, {16, "unknow_prop"}, {17, "unknow_prop"}, {-1, "unknow_prop"}};
  for (const Case& c : cases) EXPECT_EQ(qvas::RegistPropName(c.code), c.name) << c.code;
  char buf[64];
  std::snprintf(buf, sizeof buf, qvas::VtyFmtLst[2].c_str(), "type 1 exec num 0 cur ts 5");
  EXPECT_STREQ(buf, "grab num :type 1 exec num 0 cur ts 5");
  std::snprintf(buf, sizeof buf, qvas::VtyFmtLst[0].c_str(), 12);
  EXPECT_STREQ(buf, "enc err num :12");
}

// A node type of its own, so this pool is not the detectors'.
struct Node {
  int value = 0;
};

TEST(ObjectPool, GrowsByStepUpToTheCapAndRecycles) {
  auto& pool = ObjectPool<Node>::Instance();
  EXPECT_EQ(pool.GetObject(true), nullptr);  // not set up
  pool.Init(1, 2, 4);
  std::vector<std::shared_ptr<Node>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(pool.GetObjectPtr(true));
    ASSERT_TRUE(held.back()) << i;
  }
  EXPECT_FALSE(pool.GetObjectPtr(true));  // at the cap
  EXPECT_EQ(pool.UsedCount(), 4);
  Node* first = held[0].get();
  held[0].reset();
  EXPECT_EQ(pool.FreeCount(), 1);
  EXPECT_EQ(pool.GetObjectPtr(false).get(), first);  // the freed node comes back
  held.clear();
  EXPECT_EQ(pool.UsedCount(), 0);
  pool.UInit();
  qvas::PBase made(qvas::car_body, 99, cv::Rect(1, 2, 3, 4), 5);
  EXPECT_EQ(made.ts_end, 99u);
  EXPECT_EQ(made.frn_begin, 5);
  EXPECT_EQ(made.node_state, 3);
  EXPECT_EQ(made.is_real, 255);
  EXPECT_EQ(qvas::PBase().type, qvas::unknow_prop);
}

}  // namespace
