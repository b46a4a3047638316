#include "common/frame/frame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgproc.hpp>

#include "baseplat_testing/temp_dir.h"
#include "frame_test_support.h"
#include "mi/mi_test.h"
#include "mi_testing/domain_environment.h"

namespace qvas {
namespace {

using platesense_test::FillSmooth;
using platesense_test::FillUniform;
using platesense_test::NewSp;

class AlgFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { mi_test::Reset(); }
};

TEST_F(AlgFrameTest, AllocationRuleByKind) {
  const struct {
    int w, h;
    FRAME_TYPE_E type;
    int stride, size;
  } cases[] = {{100, 50, FRAME_TYPE_YUV420SP, 112, 12288},
               {1920, 1080, FRAME_TYPE_YUV420SP, 1920, 3112960},
               {100, 50, FRAME_TYPE_U8C1, 112, 8192},
               {100, 50, FRAME_TYPE_U8C3_PLANAR_BGR, 112, 20480},
               {64, 64, FRAME_TYPE_U8C3_PACKAGE, 64, 12288},
               {100, 50, FRAME_TYPE_YUV420P, -1, -1}};
  for (const auto& c : cases) {
    int stride = 0, size = 0;
    MmaFrame::GetFrameTypeAllocInfo(c.w, c.h, c.type, stride, size);
    EXPECT_EQ(stride, c.stride) << c.w << "x" << c.h << " kind " << c.type;
    EXPECT_EQ(size, c.size) << c.w << "x" << c.h << " kind " << c.type;
  }
  auto f = MmaFrame::InitMmaFrame(100, 50, FRAME_TYPE_YUV420SP, 7, 16, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->alloc_size_, 12288);
  EXPECT_EQ(f->stride_[0], 112u);
  EXPECT_EQ(f->phy_addr_[1], f->phy_addr_[0] + 112 * 50);
  EXPECT_EQ(f->vir_addr_[1], f->vir_addr_[0] + 112 * 50);
  EXPECT_EQ(f->time_stamp_, 7u);
  EXPECT_EQ(mi_test::LiveBytes(), 12288u);
  EXPECT_FALSE(MmaFrame::InitMmaFrame(100, 50, FRAME_TYPE_YUV420P, 0, 16, 0));
  f.reset();
  EXPECT_EQ(mi_test::LiveBlocks(), 0);  // the last reference frees the block
}

TEST_F(AlgFrameTest, SmallFramesAreUncachedAndNeedNoFlush) {
  auto small = NewSp(128, 128);
  auto big = NewSp(129, 128);
  ASSERT_TRUE(small && big);
  EXPECT_FALSE(small->cached_);
  EXPECT_TRUE(big->cached_);
  EXPECT_TRUE(small->Fflush());
  EXPECT_EQ(mi_test::CallCount("MI_SYS_FlushInvCache"), 0);
  EXPECT_TRUE(big->Fflush());
  EXPECT_EQ(mi_test::CallCount("MI_SYS_FlushInvCache"), 1);
  mi_test::FailNext("MI_SYS_FlushInvCache");
  EXPECT_FALSE(big->Fflush());
  uint64_t phys[3] = {0, 0, 0};
  uint8_t* virs[3] = {nullptr, nullptr, nullptr};
  Frame plain(phys, virs, 10, 10, 16, 16, 0, FRAME_TYPE_YUV420SP, 0, true);
  EXPECT_FALSE(plain.Fflush());
}

TEST_F(AlgFrameTest, AllocationFailuresLeaveNothingBehind) {
  mi_test::FailNext("MI_SYS_MMA_Alloc");
  EXPECT_FALSE(NewSp(64, 64));
  mi_test::FailNext("MI_SYS_Mmap");
  EXPECT_FALSE(NewSp(64, 64));
  EXPECT_EQ(mi_test::LiveBlocks(), 0);
  EXPECT_EQ(mi_test::CallCount("MI_SYS_MMA_Free"), 1);
}

TEST_F(AlgFrameTest, PlaneLayoutOfOneBuffer) {
  std::vector<uint8_t> mem(16384);
  uint8_t* buf = mem.data();
  // Three planes with plane alignment: U and V strides from the stride alignment.
  Frame p(0x1000, buf, 100, 50, 128, 16, 4096, FRAME_TYPE_YUV420P, 0, false);
  EXPECT_EQ(p.phy_addr_[1], 0x1000u + 8192);  // 128 x 50 = 6400 -> 8192
  EXPECT_EQ(p.stride_[1], 64u);               // 50 rounded up to 16
  EXPECT_EQ(p.phy_addr_[2], 0x1000u + 8192 + 4096);
  EXPECT_EQ(p.vir_addr_[2], buf + 8192 + 4096);
  Frame sp(0x1000, buf, 100, 50, 112, 16, 0, FRAME_TYPE_YUV420SP, 0, false);
  EXPECT_EQ(sp.phy_addr_[1], 0x1000u + 112 * 50);
  EXPECT_EQ(sp.phy_addr_[2], 0u);
  Frame bgr(0x1000, buf, 100, 50, 112, 16, 0, FRAME_TYPE_U8C3_PLANAR_BGR, 0, false);
  EXPECT_EQ(bgr.phy_addr_[2], 0x1000u + 2 * 112 * 50);
  Frame odd(0x1000, buf, 100, 50, 112, 16, 0, static_cast<FRAME_TYPE_E>(5), 0, false);
  EXPECT_EQ(odd.phy_addr_[1], 0u);
  uint64_t phys[3] = {1, 2, 3};
  uint8_t* virs[3] = {buf, buf + 1, buf + 2};
  Frame three(phys, virs, 100, 50, 112, 16, 0, FRAME_TYPE_YUV420P, 0, false);
  EXPECT_EQ(three.stride_[0], 112u);
  EXPECT_EQ(three.stride_[1], 64u);
  EXPECT_EQ(three.stride_[2], 64u);
  Frame no_align(phys, virs, 100, 50, 112, 0, 0, FRAME_TYPE_YUV420P, 0, false);
  EXPECT_EQ(no_align.stride_[1], 0u);
}

TEST_F(AlgFrameTest, ViewsOverThePlanes) {
  auto f = NewSp(1920, 1080);
  ASSERT_TRUE(f);
  cv::Mat uv = f->UVToMat(cv::Rect());
  EXPECT_EQ(uv.cols, 960);
  EXPECT_EQ(uv.rows, 540);
  EXPECT_EQ(uv.type(), CV_8UC2);
  EXPECT_EQ(uv.step[0], f->stride_[1]);
  cv::Mat y = f->YToCvMat(cv::Rect(10, 20, 0, 5));  // zero width: the whole plane
  EXPECT_EQ(y.cols, 1920);
  EXPECT_EQ(y.data, f->vir_addr_[0]);
  cv::Mat part = f->YToCvMat(cv::Rect(10, 20, 30, 40));
  EXPECT_EQ(part.data, f->vir_addr_[0] + 20 * 1920 + 10);
  cv::Mat uvpart = f->UVToMat(cv::Rect(11, 21, 30, 40));
  EXPECT_EQ(uvpart.data, f->vir_addr_[1] + 10 + 10 * 1920);
  EXPECT_EQ(uvpart.cols, 15);
  EXPECT_TRUE(f->UToMat().empty());
  EXPECT_TRUE(f->BGRToMat().empty());
  // A view never reaches outside the frame.
  EXPECT_TRUE(f->YToCvMat(cv::Rect(1900, 0, 40, 10)).empty());

  uint8_t buf[64 * 64 * 3 / 2] = {};
  Frame p(0x1000, buf, 64, 64, 64, 16, 1, FRAME_TYPE_YUV420P, 0, false);
  EXPECT_TRUE(p.UVToMat().empty());
  EXPECT_EQ(p.UToMat().cols, 32);
  EXPECT_EQ(p.VToMat().data, buf + 64 * 64 + 32 * 32);
}

TEST_F(AlgFrameTest, ColourConversionsAgreeWithOpenCv) {
  auto f = NewSp(64, 32);
  ASSERT_TRUE(f);
  FillUniform(*f, 81, 90, 240);
  cv::Mat yuv(1, 1, CV_8UC3, cv::Scalar(81, 90, 240)), expect;
  cv::cvtColor(yuv, expect, cv::COLOR_YUV2BGR);
  cv::Mat bgr = f->YUVToBgrMat(false);
  ASSERT_EQ(bgr.size(), cv::Size(64, 32));
  EXPECT_EQ(bgr.at<cv::Vec3b>(5, 7), expect.at<cv::Vec3b>(0, 0));
  cv::Mat rgb = f->YUVToBgrMat(true, cv::Rect(8, 8, 16, 8));
  ASSERT_EQ(rgb.size(), cv::Size(16, 8));
  EXPECT_EQ(rgb.at<cv::Vec3b>(0, 0)[0], expect.at<cv::Vec3b>(0, 0)[2]);

  std::vector<uint8_t> planar(16 * 8 * 3);
  for (int i = 0; i < 16 * 8; ++i) {
    planar[i] = 10;            // B
    planar[128 + i] = 20;      // G
    planar[256 + i] = 30;      // R
  }
  Frame pb(0x1000, planar.data(), 16, 8, 16, 16, 0, FRAME_TYPE_U8C3_PLANAR_BGR, 0, false);
  cv::Mat m = pb.BGRToMat();
  EXPECT_EQ(m.at<cv::Vec3b>(7, 15), cv::Vec3b(10, 20, 30));
  EXPECT_TRUE(f->YUVToBgrMat(false, cv::Rect(60, 0, 8, 8)).empty());
}

TEST_F(AlgFrameTest, EngineRecordsAndText) {
  auto f = NewSp(200, 100);
  ASSERT_TRUE(f);
  auto* hw = static_cast<HwFrame*>(f.get());
  MI_IVE_Image_t img = hw->To_MI_IVE_IMAGE();
  EXPECT_EQ(img.type, MI_IVE_IMAGE_YUV420SP);
  EXPECT_EQ(img.phy[1], f->phy_addr_[1]);
  EXPECT_EQ(img.stride[0], 208);
  EXPECT_EQ(img.width, 200);
  MI_SYS_FrameData_t sys = hw->To_MI_SYS_IMAGE();
  EXPECT_EQ(sys.format, MI_SYS_PIXEL_NV12);
  EXPECT_EQ(sys.vir[0], f->vir_addr_[0]);
  auto c1 = Frame::InitAutoHwFrame(16, 16, FRAME_TYPE_U8C1, 0, 16, 0);
  EXPECT_EQ(static_cast<HwFrame*>(c1.get())->To_MI_IVE_IMAGE().type, MI_IVE_IMAGE_U8C1);
  EXPECT_EQ(static_cast<HwFrame*>(c1.get())->To_MI_SYS_IMAGE().format, MI_SYS_PIXEL_I8);
  auto pk = Frame::InitAutoHwFrame(16, 16, FRAME_TYPE_U8C3_PACKAGE, 0, 16, 0);
  MI_IVE_Image_t none = static_cast<HwFrame*>(pk.get())->To_MI_IVE_IMAGE();
  EXPECT_EQ(none.phy[0], 0u);
  EXPECT_EQ(none.width, 0);

  uint64_t phys[3] = {0x10, 0x20, 0};
  uint8_t* virs[3] = {nullptr, nullptr, nullptr};
  auto shell = Frame::InitShellHwFrame(phys, virs, 4, 2, 16, FRAME_TYPE_YUV420SP, 99, 16, 0);
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->ToString(),
            "0[phy:0x10,vir:(nil),std:16],1[phy:0x20,vir:(nil),std:16],2[phy:(nil),vir:(nil),std:16],"
            "w,h(4,2),type(1),time_stamp(99)");
  EXPECT_TRUE(shell->cached_);
}

TEST_F(AlgFrameTest, DebugDumpRoundTrip) {
  baseplat_testing::TempDir dir("frame_dump");
  auto f = NewSp(64, 32);
  auto g = NewSp(64, 32);
  ASSERT_TRUE(f && g);
  FillSmooth(*f);
  f->SaveToNfsroot("plate", dir.path());
  std::string path = dir.path() + "/plate64x32.yuv";
  EXPECT_EQ(baseplat_testing::ReadFile(path).size(), 64u * 32 * 3 / 2);
  g->LoadFromNfsroot("plate", dir.path());
  EXPECT_EQ(platesense_test::MaxAbsDiff(f->YToCvMat(), g->YToCvMat()), 0);
  EXPECT_EQ(platesense_test::MaxAbsDiff(f->UVToMat(), g->UVToMat()), 0);

  // One byte too many: the frame stays as it was.
  baseplat_testing::WriteFile(path, baseplat_testing::ReadFile(path) + "x");
  auto h = NewSp(64, 32);
  h->LoadFromNfsroot("plate", dir.path());
  EXPECT_EQ(cv::countNonZero(h->YToCvMat()), 0);
  auto p = Frame::InitAutoHwFrame(16, 16, FRAME_TYPE_U8C3_PACKAGE, 0, 16, 0);
  p->SaveToNfsroot("pk", dir.path());
  EXPECT_TRUE(baseplat_testing::ReadFile(dir.path() + "/pk16x16.yuv").empty());
}

}  // namespace
}  // namespace qvas
