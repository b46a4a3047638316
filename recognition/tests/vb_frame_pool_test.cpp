#include "common/frame/vb_frame_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "common/timing/debug_log_printer.h"
#include "mi/mi_test.h"
#include "mi_testing/domain_environment.h"

namespace qvas {
namespace {

class VBFramePoolTest : public ::testing::Test {
 protected:
  void SetUp() override { mi_test::Reset(); }
};

TEST_F(VBFramePoolTest, LendsFreeFramesOnlyAndTakesThemBackWhenDropped) {
  auto pool = VBFramePool::InitFramePool(128, 128, FRAME_TYPE_YUV420SP, 2);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->GetAvilableFrameNum(), 2);
  auto a = pool->PopFrame(128, 128);
  auto b = pool->PopFrame(64, 64);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(pool->GetAvilableFrameNum(), 0);
  EXPECT_FALSE(pool->PopFrame(16, 16));
  Frame* first = a.get();
  a.reset();
  EXPECT_EQ(pool->GetAvilableFrameNum(), 1);
  auto c = pool->PopFrame(32, 32);
  EXPECT_EQ(c.get(), first);
  EXPECT_EQ(mi_test::CallCount("MI_SYS_MMA_Alloc"), 2);  // lending allocates nothing
}

TEST_F(VBFramePoolTest, RedescribesTheLentFrame) {
  auto pool = VBFramePool::InitFramePool(1920, 1080, FRAME_TYPE_YUV420SP, 1);
  ASSERT_TRUE(pool);
  auto f = pool->PopFrame(100, 60);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->width_, 100u);
  EXPECT_EQ(f->height_, 60u);
  EXPECT_EQ(f->stride_[0], 112u);
  EXPECT_EQ(f->stride_[1], 112u);
  EXPECT_EQ(f->phy_addr_[1], f->phy_addr_[0] + 6720);
  EXPECT_EQ(f->vir_addr_[1], f->vir_addr_[0] + 6720);
  EXPECT_FALSE(pool->PopFrame(1921, 10));
  EXPECT_FALSE(pool->PopFrame(10, 1081));
}

TEST_F(VBFramePoolTest, OutOfRangeRequestIsRefused) {
  auto pool = VBFramePool::InitFramePool(128, 128, FRAME_TYPE_YUV420SP, 1);
  SetDebugPrintLevel(LP_LEVEL_WARNING);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(pool->PopFrame(129, 10));
  std::string out = testing::internal::GetCapturedStdout();
  SetDebugPrintLevel(LP_LEVEL_ERROR);
  EXPECT_NE(out.find("pop frame wh(129,10) out of range max_wh(128, 128)"), std::string::npos) << out;
  EXPECT_EQ(pool->GetAvilableFrameNum(), 1);
}

TEST_F(VBFramePoolTest, CreationFailsWholeAndFreesWhatItMade) {
  mi_test::FailNext("MI_SYS_MMA_Alloc", MI_ERR_NO_MEM, 1);
  // The first allocation fails...
  EXPECT_FALSE(VBFramePool::InitFramePool(64, 64, FRAME_TYPE_YUV420SP, 3));
  EXPECT_EQ(mi_test::LiveBlocks(), 0);
  auto empty = VBFramePool::InitFramePool(64, 64, FRAME_TYPE_YUV420SP, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetAvilableFrameNum(), 0);
  EXPECT_FALSE(empty->PopFrame(1, 1));
}

TEST_F(VBFramePoolTest, FramesOutliveTheirPool) {
  auto pool = VBFramePool::InitFramePool(64, 64, FRAME_TYPE_YUV420SP, 2);
  auto kept = pool->PopFrame(64, 64);
  pool.reset();
  EXPECT_EQ(mi_test::LiveBlocks(), 1);
  kept->YToCvMat().setTo(9);  // still mapped
  kept.reset();
  EXPECT_EQ(mi_test::LiveBlocks(), 0);
}

TEST_F(VBFramePoolTest, ConcurrentBorrowersNeverShareAFrame) {
  auto pool = VBFramePool::InitFramePool(64, 64, FRAME_TYPE_YUV420SP, 3);
  ASSERT_TRUE(pool);
  std::atomic<int> shared{0}, got{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        auto f = pool->PopFrame(64, 64);
        if (!f) continue;
        ++got;
        // Mark the frame as ours; another borrower at the same time would overwrite it.
        uint8_t mark = static_cast<uint8_t>(t + 1);
        f->vir_addr_[0][0] = mark;
        std::this_thread::yield();
        if (f->vir_addr_[0][0] != mark) ++shared;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared.load(), 0);
  EXPECT_GT(got.load(), 0);
  EXPECT_EQ(pool->GetAvilableFrameNum(), 3);
}

TEST(AlgVbListTest, NothingToAllocateOnThisChip) {
  AlgVbList list;
  EXPECT_FALSE(list.initVb(4096, 8));
  MMZ_INFO info{};
  EXPECT_FALSE(list.getFreeVb(info));
  EXPECT_TRUE(list.releaseVb(MMZ_INFO{0x1000, nullptr}));
  EXPECT_TRUE(list.getFreeVb(info));
  EXPECT_EQ(info.phy, 0x1000u);
  uint64_t phy = 7;
  void* vir = nullptr;
  VB_INFO vb = AlgMmz::createVbPool(4096, 8, phy, vir);
  EXPECT_EQ(vb.pool_id, kVbInvalidId);
  EXPECT_EQ(phy, 7u);
  EXPECT_EQ(AlgMmz::getVbPool(0x1000), kVbInvalidId);
}

}  // namespace
}  // namespace qvas
