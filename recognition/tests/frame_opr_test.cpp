#include "common/frame/frame_opr.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "frame_test_support.h"
#include "mi/mi_test.h"
#include "mi_testing/domain_environment.h"

namespace qvas {
namespace {

using platesense_test::FillSmooth;
using platesense_test::FillUniform;
using platesense_test::MaxAbsDiff;
using platesense_test::NewSp;

class FrameOprTest : public ::testing::Test {
 protected:
  void SetUp() override { mi_test::Reset(); }
  void TearDown() override { FrameOpr::DestroyStaticResource(); }

  static std::vector<std::string> CallsOf(const std::string& op) {
    std::vector<std::string> out;
    for (const auto& c : mi_test::Calls())
      if (c.rfind(op + " ", 0) == 0) out.push_back(c);
    return out;
  }
};

TEST_F(FrameOprTest, CpuAndHardwareResizeAgree) {
  auto src = NewSp(640, 360);
  ASSERT_TRUE(src);
  FillSmooth(*src);
  const cv::Rect rois[] = {cv::Rect(0, 0, 640, 360), cv::Rect(96, 40, 320, 200)};
  for (const auto& roi : rois) {
    auto cpu = NewSp(300, 170), hw = NewSp(300, 170);
    mi_test::Reset();
    ASSERT_TRUE(FrameOpr::AutoHwResize(src, cpu, roi, true));
    EXPECT_EQ(mi_test::CallCount("MI_DIVP_StretchBuf"), 0);
    ASSERT_TRUE(FrameOpr::AutoHwResize(src, hw, roi, false));
    EXPECT_EQ(mi_test::CallCount("MI_DIVP_StretchBuf"), 1);
    EXPECT_LE(MaxAbsDiff(cpu->YToCvMat(), hw->YToCvMat()), 2) << roi;
    EXPECT_LE(MaxAbsDiff(cpu->UVToMat(), hw->UVToMat()), 2) << roi;
  }
  // A rectangle wholly outside the source leaves the scaler an empty crop, which it refuses;
  // the CPU takes an empty rectangle as the whole source.
  auto dst = NewSp(300, 170);
  EXPECT_FALSE(FrameOpr::AutoHwResize(src, dst, cv::Rect(700, 0, 10, 10), false));
  EXPECT_TRUE(FrameOpr::AutoHwResize(src, dst, cv::Rect(700, 0, 10, 10), true));
}

TEST_F(FrameOprTest, LargeDownscaleGoesThroughOneReusedIntermediate) {
  auto src = NewSp(1920, 1080);
  ASSERT_TRUE(src);
  FillSmooth(*src);
  auto hw = NewSp(300, 170), cpu = NewSp(300, 170);
  mi_test::Reset();
  ASSERT_TRUE(FrameOpr::AutoHwResize(src, hw, false));
  auto stretches = CallsOf("MI_DIVP_StretchBuf");
  ASSERT_EQ(stretches.size(), 2u);
  EXPECT_NE(stretches[0].find("crop=(0,0,1920,1080) dst=11:900x340"), std::string::npos) << stretches[0];
  EXPECT_NE(stretches[1].find("src=11:900x340 crop=(0,0,900,340) dst=11:300x170"), std::string::npos) << stretches[1];
  ASSERT_TRUE(SigmastarFrameOpr::m_tmp_frame_ptr);
  EXPECT_EQ(SigmastarFrameOpr::m_tmp_frame_ptr->width_, 900u);
  EXPECT_EQ(SigmastarFrameOpr::m_tmp_frame_ptr->height_, 340u);
  HwFrame* tmp = SigmastarFrameOpr::m_tmp_frame_ptr.get();

  // Two passes still agree with one CPU pass.
  ASSERT_TRUE(FrameOpr::CvResize(src, cpu));
  EXPECT_LE(MaxAbsDiff(cpu->YToCvMat(), hw->YToCvMat()), 2);
  EXPECT_LE(MaxAbsDiff(cpu->UVToMat(), hw->UVToMat()), 2);

  // The same destination size reuses the intermediate; another size replaces it.
  mi_test::Reset();
  ASSERT_TRUE(FrameOpr::AutoHwResize(src, hw, false));
  EXPECT_EQ(mi_test::CallCount("MI_SYS_MMA_Alloc"), 0);
  EXPECT_EQ(SigmastarFrameOpr::m_tmp_frame_ptr.get(), tmp);
  auto other = NewSp(310, 170);
  mi_test::Reset();
  ASSERT_TRUE(FrameOpr::AutoHwResize(src, other, false));
  EXPECT_EQ(mi_test::CallCount("MI_SYS_MMA_Alloc"), 1);
  EXPECT_EQ(SigmastarFrameOpr::m_tmp_frame_ptr->width_, 930u);
  FrameOpr::DestroyStaticResource();
  EXPECT_FALSE(SigmastarFrameOpr::m_tmp_frame_ptr);
}

TEST_F(FrameOprTest, CropsBeyondTwoPassesAreScaledOnTheCpu) {
  auto src = NewSp(1920, 1080);
  ASSERT_TRUE(src);
  FillSmooth(*src);
  auto hw = NewSp(130, 100), cpu = NewSp(130, 100);  // 1080 is more than 10 x 100
  mi_test::Reset();
  ASSERT_TRUE(FrameOpr::AutoHwResize(src, hw, false));
  EXPECT_EQ(mi_test::CallCount("MI_DIVP_StretchBuf"), 0);
  ASSERT_TRUE(FrameOpr::CvResize(src, cpu));
  EXPECT_LE(MaxAbsDiff(cpu->YToCvMat(), hw->YToCvMat()), 2);
}

TEST_F(FrameOprTest, PathChoiceBySize) {
  auto src = NewSp(640, 360);
  FillSmooth(*src);
  // Whole 640 x 360 source: more than 5 x 64 rows (or 6 x 64 columns) needs two passes.
  const struct {
    int w, h;
    bool force_cpu;
    int whole_passes, roi_passes;
  } cases[] = {{128, 128, false, 0, 0}, {129, 64, false, 2, 1}, {129, 64, true, 0, 0}, {64, 130, false, 2, 1},
               {320, 180, false, 1, 1}};
  for (const auto& c : cases) {
    auto dst = NewSp(c.w, c.h);
    mi_test::Reset();
    EXPECT_TRUE(FrameOpr::AutoHwResize(src, dst, c.force_cpu));
    EXPECT_EQ(mi_test::CallCount("MI_DIVP_StretchBuf"), c.whole_passes) << c.w << "x" << c.h;
    mi_test::Reset();
    EXPECT_TRUE(FrameOpr::AutoHwResize(src, dst, cv::Rect(10, 10, 200, 100), c.force_cpu));
    EXPECT_EQ(mi_test::CallCount("MI_DIVP_StretchBuf"), c.roi_passes) << c.w << "x" << c.h;
  }
  // Equal sizes without row padding are copied, not scaled.
  auto same = NewSp(640, 360);
  mi_test::Reset();
  EXPECT_TRUE(FrameOpr::AutoHwResize(src, same, false));
  EXPECT_EQ(mi_test::CallCount("MI_DIVP_StretchBuf"), 0);
  EXPECT_EQ(mi_test::CallCount("MI_SYS_MemcpyPa"), 2);
  EXPECT_EQ(MaxAbsDiff(src->YToCvMat(), same->YToCvMat()), 0);
  EXPECT_FALSE(FrameOpr::AutoHwResize(nullptr, same, false));
}

TEST_F(FrameOprTest, ScalerCropRounding) {
  auto src = NewSp(1920, 1080);
  auto dst = NewSp(160, 160);
  mi_test::Reset();
  EXPECT_TRUE(SigmastarFrameOpr::DivpResizeRoi(src, dst, cv::Rect(1915, 3, 10, 101)));
  auto calls = CallsOf("MI_DIVP_StretchBuf");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("crop=(1904,2,16,102)"), std::string::npos) << calls[0];
  mi_test::Reset();
  EXPECT_TRUE(SigmastarFrameOpr::DivpResizeRoi(src, dst, cv::Rect(101, 51, 33, 21)));
  EXPECT_NE(CallsOf("MI_DIVP_StretchBuf")[0].find("crop=(100,50,48,22)"), std::string::npos);
  mi_test::FailNext("MI_DIVP_StretchBuf");
  EXPECT_FALSE(SigmastarFrameOpr::DivpResizeRoi(src, dst, cv::Rect(0, 0, 320, 320)));
  EXPECT_EQ(SigmastarFrameOpr::getPixelFormatByImage_type(MI_IVE_IMAGE_U8C1), MI_SYS_PIXEL_NONE);
}

TEST_F(FrameOprTest, LetterBoxPaintsTheRestBlack) {
  auto src = NewSp(640, 360);
  FillUniform(*src, 200, 60, 190);
  auto dst = NewSp(320, 320);
  FillUniform(*dst, 7, 7, 7);
  ASSERT_TRUE(SigmastarFrameOpr::DivpResizeRoi(src, cv::Rect(0, 0, 640, 360), dst, cv::Rect(0, 70, 320, 180)));
  cv::Mat y = dst->YToCvMat(), uv = dst->UVToMat();
  EXPECT_EQ(cv::countNonZero(y.rowRange(0, 70)), 0);
  EXPECT_EQ(cv::countNonZero(y.rowRange(250, 320)), 0);
  EXPECT_EQ(y.at<uint8_t>(160, 160), 200);
  EXPECT_EQ(uv.at<cv::Vec2b>(10, 10), cv::Vec2b(0x80, 0x80));
  EXPECT_EQ(uv.at<cv::Vec2b>(80, 80), cv::Vec2b(60, 190));
  // A placement whose rounded width would pass the right edge stays inside the frame.
  auto narrow = NewSp(200, 200);
  mi_test::Reset();
  ASSERT_TRUE(SigmastarFrameOpr::DivpResizeRoi(src, cv::Rect(0, 0, 32, 32), narrow, cv::Rect(195, 10, 5, 100)));
  EXPECT_NE(CallsOf("MI_DIVP_StretchBuf")[0].find("dst=11:8x100"), std::string::npos)
      << CallsOf("MI_DIVP_StretchBuf")[0];
  mi_test::FailNext("MI_SYS_MemsetPa");
  EXPECT_FALSE(SigmastarFrameOpr::DivpResizeRoi(src, cv::Rect(0, 0, 640, 360), dst, cv::Rect(0, 0, 320, 180)));
  EXPECT_FALSE(SigmastarFrameOpr::DivpResizeRoi(nullptr, cv::Rect(), dst, cv::Rect()));
}

TEST_F(FrameOprTest, CopiesAndTheirRefusals) {
  auto src = NewSp(100, 60);
  FillSmooth(*src);
  auto dst = NewSp(100, 60);
  EXPECT_TRUE(FrameOpr::FrameCopy(src, dst));
  EXPECT_EQ(MaxAbsDiff(src->YToCvMat(), dst->YToCvMat()), 0);
  EXPECT_EQ(MaxAbsDiff(src->UVToMat(), dst->UVToMat()), 0);
  auto taller = NewSp(100, 62);
  EXPECT_FALSE(FrameOpr::FrameCopy(src, taller));
  EXPECT_EQ(cv::countNonZero(taller->YToCvMat()), 0);
  auto part = NewSp(40, 20);
  EXPECT_TRUE(FrameOpr::FrameCopy(src, part, cv::Rect(10, 20, 40, 20)));
  EXPECT_EQ(MaxAbsDiff(src->YToCvMat(cv::Rect(10, 20, 40, 20)), part->YToCvMat()), 0);
  EXPECT_FALSE(FrameOpr::FrameCopy(src, part, cv::Rect(10, 20, 40, 22)));

  // The hardware copy keeps rows apart when the strides differ (100 -> stride 112 vs 128).
  uint64_t phys[3] = {dst->phy_addr_[0], 0, 0};
  auto wide = NewSp(120, 60);
  uint64_t wphys[3] = {wide->phy_addr_[0], wide->phy_addr_[0] + 128 * 60, 0};
  uint8_t* wvirs[3] = {wide->vir_addr_[0], wide->vir_addr_[0] + 128 * 60, nullptr};
  auto shell = Frame::InitShellHwFrame(wphys, wvirs, 100, 60, 128, FRAME_TYPE_YUV420SP, 0, 16, 0);
  (void)phys;
  EXPECT_TRUE(FrameOpr::HwCopy(src, shell));
  EXPECT_EQ(MaxAbsDiff(src->YToCvMat(), shell->YToCvMat()), 0);
  EXPECT_EQ(MaxAbsDiff(src->UVToMat(), shell->UVToMat()), 0);
  EXPECT_FALSE(FrameOpr::HwCopy(src, taller));
  mi_test::FailNext("MI_SYS_MemcpyPa");
  EXPECT_FALSE(FrameOpr::HwCopy(src, dst));
}

TEST_F(FrameOprTest, CpuResizeChecksItsRectangle) {
  auto src = NewSp(200, 100);
  FillSmooth(*src);
  auto dst = NewSp(50, 50);
  const struct {
    cv::Rect roi;
    bool ok;
  } cases[] = {{cv::Rect(0, 100, 10, 10), false},  {cv::Rect(-1, 0, 10, 10), false},
               {cv::Rect(200, 0, 10, 10), false},  {cv::Rect(0, 0, 0, 0), true},
               {cv::Rect(150, 50, 100, 100), true},  // clipped at the edges
               {cv::Rect(199, 99, 10, 10), false}};  // one pixel left
  for (const auto& c : cases) EXPECT_EQ(FrameOpr::CvResize(src, dst, c.roi), c.ok) << c.roi;
  EXPECT_FALSE(FrameOpr::CvResize(nullptr, dst));

  auto p = Frame::InitAutoHwFrame(50, 50, FRAME_TYPE_U8C1, 0, 16, 0);
  EXPECT_FALSE(FrameOpr::CvResize(src, p));
  // Semi-planar into planar: U and V land in their own planes.
  std::vector<uint8_t> buf(3 * 4096, 0);  // Y, U and V each on its own 4096-byte page
  Frame planar(0, buf.data(), 64, 64, 64, 16, 4096, FRAME_TYPE_YUV420P, 0, false);
  std::shared_ptr<Frame> pp(&planar, [](Frame*) {});
  FillUniform(*src, 50, 70, 90);
  EXPECT_TRUE(FrameOpr::CvResize(src, pp));
  EXPECT_EQ(pp->UToMat().at<uint8_t>(3, 3), 70);
  EXPECT_EQ(pp->VToMat().at<uint8_t>(3, 3), 90);
}

TEST_F(FrameOprTest, ColourConversionsOnCpuAndEngine) {
  auto src = NewSp(64, 32);
  FillUniform(*src, 81, 90, 240);
  auto rgb = Frame::InitAutoHwFrame(64, 32, FRAME_TYPE_U8C3_PLANAR_RGB, 0, 16, 0);
  auto bgr = Frame::InitAutoHwFrame(64, 32, FRAME_TYPE_U8C3_PLANAR_BGR, 0, 16, 0);
  // The CPU uses OpenCV's full-range YUV, the engine the video-range semi-planar formula.
  cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(81, 90, 240)), cpu_rgb, nv12(3, 2, CV_8UC1), hw_bgr;
  cv::cvtColor(pixel, cpu_rgb, cv::COLOR_YUV2RGB);
  nv12.setTo(81);
  nv12.at<uint8_t>(2, 0) = 90;
  nv12.at<uint8_t>(2, 1) = 240;
  cv::cvtColor(nv12, hw_bgr, cv::COLOR_YUV2BGR_NV12);
  ASSERT_TRUE(FrameOpr::CvCsc(src, rgb));
  ASSERT_TRUE(FrameOpr::HwCsc(src, bgr));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rgb->vir_addr_[i][100], cpu_rgb.at<cv::Vec3b>(0, 0)[i]) << i;
    EXPECT_EQ(bgr->vir_addr_[i][100], hw_bgr.at<cv::Vec3b>(0, 0)[i]) << i;
  }
  ASSERT_TRUE(FrameOpr::HwCsc(src, rgb));
  auto back = NewSp(64, 32);
  ASSERT_TRUE(FrameOpr::HwCsc(rgb, back));
  EXPECT_NEAR(back->YToCvMat().at<uint8_t>(5, 5), 81, 2);
  EXPECT_FALSE(FrameOpr::HwCsc(bgr, back));  // BGR planes to YUV is not a mode of the engine
  EXPECT_FALSE(FrameOpr::CvCsc(rgb, bgr));
  mi_test::FailNext("MI_IVE_Csc");
  EXPECT_FALSE(FrameOpr::HwCsc(src, bgr));
  EXPECT_EQ(mi_test::CallCount("MI_IVE_Destroy"), 4);  // destroyed after the failure too
}

// Several threads convert and scale at once: each call must still see its own engine handle
// and its own intermediate frame for the whole call.
TEST_F(FrameOprTest, ConcurrentConversionsAndTwoPassScalesStayApart) {
  auto src = NewSp(1920, 1080);
  FillSmooth(*src);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      int w = 300 + 20 * t;  // every thread needs an intermediate of another size
      auto ref = NewSp(w, 170), out = NewSp(w, 170);
      auto small = NewSp(64, 32);
      auto colour = Frame::InitAutoHwFrame(64, 32, FRAME_TYPE_U8C3_PLANAR_BGR, 0, 16, 0);
      if (!FrameOpr::CvResize(src, ref)) ++failures;
      for (int i = 0; i < 15; ++i) {
        if (!FrameOpr::AutoHwResize(src, out, false)) ++failures;
        if (MaxAbsDiff(ref->YToCvMat(), out->YToCvMat()) > 2) ++failures;
        if (!FrameOpr::HwCsc(small, colour)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace qvas
