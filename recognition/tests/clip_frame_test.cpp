// Clip frames: a rectangle of a frame comes out of the clip pool aligned, scaled and stamped.
#include <string>

#include <gtest/gtest.h>

#include "common/frame/vb_frame_pool.h"
#include "common/timing/debug_log_printer.h"
#include "frame_test_support.h"
#include "mi/mi_test.h"
#include "mi_testing/domain_environment.h"
#include "sys/base/alg_event_interface.h"

namespace {

using platesense_test::FillSmooth;
using platesense_test::MaxAbsDiff;
using platesense_test::NewSp;

class ClipFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mi_test::Reset();
    ASSERT_TRUE(qvas::ClipFrameManager::instance()->init(512, 512, 3));
    src_ = NewSp(1920, 1080);
    ASSERT_TRUE(src_);
    FillSmooth(*src_);
    src_->time_stamp_ = 123456789;
  }
  void TearDown() override { qvas::ClipFrameManager::DeleteInstance(); }

  std::shared_ptr<qvas::Frame> Clip(int x, int y, int w, int h) {
    return qvas::AlgEventInterface::getClipFrame(src_, cv::Rect_<int>(x, y, w, h), jpeg_, false);
  }

  std::shared_ptr<qvas::Frame> src_;
  std::shared_ptr<qvas::JpegBuffer> jpeg_;
};

TEST_F(ClipFrameTest, ClipComesOutAlignedAndFitted) {
  struct Case {
    int x, y, w, h, out_w, out_h;
  } cases[] = {
      {100, 50, 300, 200, 304, 208},
      {0, 0, 33, 33, 48, 48},
      {0, 0, 1024, 512, 512, 256},
      {0, 0, 400, 800, 256, 512},
      {0, 0, 2000, 2000, 512, 272},
  };
  for (const Case& c : cases) {
    std::shared_ptr<qvas::Frame> clip = Clip(c.x, c.y, c.w, c.h);
    ASSERT_TRUE(clip) << c.x << "," << c.y << "," << c.w << "," << c.h;
    EXPECT_EQ(clip->width_, static_cast<uint32_t>(c.out_w));
    EXPECT_EQ(clip->height_, static_cast<uint32_t>(c.out_h));
    EXPECT_EQ(clip->time_stamp_, 123456789u);
  }
  EXPECT_FALSE(jpeg_);  // no encode asked: the slot is left alone
  // The encoder front is not in this build: a clip still comes, without a JPEG job.
  auto sized = qvas::AlgEventInterface::getClipFrame(src_, cv::Rect_<int>(100, 50, 300, 200), jpeg_, 80, true);
  ASSERT_TRUE(sized);
  EXPECT_FALSE(jpeg_);
}

TEST_F(ClipFrameTest, PixelsAreTheAlignedCrop) {
  std::shared_ptr<qvas::Frame> clip = Clip(100, 50, 300, 200);
  ASSERT_TRUE(clip);
  // Same size as the aligned crop (96, 48, 304, 208): the scaler copies it.
  cv::Mat want = src_->YToCvMat(cv::Rect(96, 48, 304, 208));
  EXPECT_LE(MaxAbsDiff(clip->YToCvMat(), want), 2.0);
  std::shared_ptr<qvas::Frame> frac = qvas::AlgEventInterface::getClipFrame(
      src_, cv::Rect_<float>(100.f / 1920, 50.f / 1080, 300.f / 1920, 200.f / 1080), jpeg_, false);
  ASSERT_TRUE(frac);
  EXPECT_EQ(frac->width_, 304u);
  EXPECT_LE(MaxAbsDiff(frac->YToCvMat(), want), 2.0);
}

TEST_F(ClipFrameTest, FailuresGiveNoFrame) {
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_WARNING);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Clip(0, 0, 32, 32));
  EXPECT_FALSE(qvas::AlgEventInterface::getClipFrame(nullptr, cv::Rect_<int>(0, 0, 100, 100), jpeg_, false));
  // The pool holds three frames; a fourth clip while they are held finds none.
  auto a = Clip(0, 0, 100, 100), b = Clip(0, 0, 100, 100), c = Clip(0, 0, 100, 100);
  ASSERT_TRUE(a && b && c);
  EXPECT_FALSE(Clip(0, 0, 100, 100));
  a.reset();
  EXPECT_TRUE(Clip(0, 0, 100, 100));
  // A failing scaler hands the frame back.
  mi_test::FailNext("MI_DIVP_StretchBuf");
  EXPECT_FALSE(Clip(0, 0, 400, 400));
  const std::string log = testing::internal::GetCapturedStdout();
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  EXPECT_NE(log.find("crop rect to small, clip frame failed, src(0.000000,0.000000,32.000000,32.000000), crop_rect(0,0,32,32)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("malloc AlgCropBestImage failed"), std::string::npos) << log;
  EXPECT_NE(log.find("qvas::FrameOpr::AutoHwResize failed"), std::string::npos) << log;
  EXPECT_EQ(qvas::ClipFrameManager::instance()->pool->GetAvilableFrameNum(), 1);  // b and c held

  // Without a pool there is no clip.
  qvas::ClipFrameManager::DeleteInstance();
  EXPECT_FALSE(Clip(0, 0, 100, 100));
}

TEST_F(ClipFrameTest, OutOfFrameRectangleIsWarnedAndClamped) {
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_WARNING);
  testing::internal::CaptureStdout();
  auto clip = Clip(0, 0, 2000, 2000);
  const std::string log = testing::internal::GetCapturedStdout();
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  ASSERT_TRUE(clip);
  EXPECT_NE(log.find("clip_rect error frame_wh(1920, 1080) clip_rect_xywh(0,0,2000,2000)"),
            std::string::npos) << log;
}

TEST_F(ClipFrameTest, SecondInitReplacesThePool) {
  auto held = Clip(0, 0, 100, 100);
  ASSERT_TRUE(qvas::ClipFrameManager::instance()->init(256, 256, 1));
  EXPECT_TRUE(held);  // a frame of the old pool lives on with its borrower
  auto clip = Clip(0, 0, 1024, 512);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->width_, 256u);
  EXPECT_EQ(clip->height_, 128u);
  EXPECT_FALSE(Clip(0, 0, 100, 100));
}

}  // namespace
