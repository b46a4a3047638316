#include "sys/common/alg_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "mi/mi_test.h"
#include "mi_testing/domain_environment.h"
#include "sys/common/alg_mod_log.h"

namespace qvas {
namespace {

bool RoiEq(const QvRoi& a, const QvRoi& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Rect2SquareTest, SquaresAndRectanglesInsideTheImage) {
  const struct {
    QvRoi box;
    float scale;
    int w, h;
    QvRoi square, rect;
  } cases[] = {
      // 10 x 10 box: the 32-pixel minimum around its centre.
      {{100, 100, 110, 110}, 1.0f, 1920, 1080, {89, 89, 121, 121}, {89, 89, 121, 121}},
      // Near the left edge: moved right, size kept.
      {{0, 100, 10, 110}, 1.0f, 1920, 1080, {0, 89, 32, 121}, {0, 89, 32, 121}},
      // 100 x 50 scaled 2 in a 120 x 80 image: side capped at the smaller image side.
      {{10, 15, 110, 65}, 2.0f, 120, 80, {20, 0, 100, 80}, {0, 0, 120, 80}},
      // A wide box: the square follows the long side, the rectangle each side.
      {{200, 200, 300, 240}, 1.0f, 1920, 1080, {200, 170, 300, 270}, {200, 200, 300, 240}},
  };
  for (const auto& c : cases) {
    QvRoi box = c.box, out{};
    Rect2Square(&box, c.scale, c.w, c.h, &out);
    EXPECT_TRUE(RoiEq(out, c.square)) << out.left << "," << out.top << "," << out.right << "," << out.bottom;
    Rect2Square2(&box, c.scale, c.w, c.h, &out);
    EXPECT_TRUE(RoiEq(out, c.rect)) << out.left << "," << out.top << "," << out.right << "," << out.bottom;
  }
}

std::vector<uint8_t> Fill(int w, int h, const std::vector<QvPoint>& pts) {
  std::vector<uint8_t> img(w * h, 0);
  qvFillPolyC1(img.data(), w, h, pts.data(), static_cast<int>(pts.size()), 255);
  return img;
}

TEST(FillPolyTest, TriangleTopRowFilledBottomRowNot) {
  auto img = Fill(20, 20, {{10, 2}, {18, 12}, {2, 12}});
  EXPECT_EQ(img[2 * 20 + 10], 255);   // apex row
  for (int x = 0; x < 20; ++x) EXPECT_EQ(img[12 * 20 + x], 0) << x;  // bottom row, exclusive
  EXPECT_EQ(img[11 * 20 + 3], 255);
  EXPECT_EQ(img[11 * 20 + 1], 0);
  EXPECT_EQ(img[5 * 20 + 2], 0);
}

TEST(FillPolyTest, MatchesOpenCvInsideTheOutline) {
  std::vector<QvPoint> pts = {{5, 3}, {40, 8}, {52, 30}, {30, 45}, {8, 35}, {2, 15}};
  auto img = Fill(64, 48, pts);
  std::vector<cv::Point> cvpts;
  for (const auto& p : pts) cvpts.emplace_back(p.x, p.y);
  cv::Mat ref = cv::Mat::zeros(48, 64, CV_8UC1), outline = cv::Mat::zeros(48, 64, CV_8UC1);
  cv::fillPoly(ref, std::vector<std::vector<cv::Point>>{cvpts}, cv::Scalar(255), 8, 0);
  cv::polylines(outline, std::vector<std::vector<cv::Point>>{cvpts}, true, cv::Scalar(255), 1, 8, 0);
  // OpenCV also draws the outline; apart from it the fills are the same.
  int diff = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (img[y * 64 + x] != ref.at<uint8_t>(y, x) && !outline.at<uint8_t>(y, x)) ++diff;
  EXPECT_EQ(diff, 0);
  EXPECT_GT(std::count(img.begin(), img.end(), 255), 1000);
}

TEST(FillPolyTest, RefusedCountsAndClipping) {
  std::vector<QvPoint> two = {{0, 0}, {10, 10}};
  auto untouched = Fill(16, 16, two);
  EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 255), 0);
  std::vector<QvPoint> many(65);
  for (int i = 0; i < 65; ++i) many[i] = {i % 16, (i * 7) % 16};
  auto none = Fill(16, 16, many);
  EXPECT_EQ(std::count(none.begin(), none.end(), 255), 0);
  // A polygon larger than the image fills all of it and writes nothing outside.
  std::vector<uint8_t> guarded(16 * 18, 7);
  std::vector<QvPoint> big = {{-50, -50}, {100, -40}, {90, 100}, {-60, 90}};
  qvFillPolyC1(guarded.data() + 16, 16, 16, big.data(), 4, 255);
  EXPECT_EQ(std::count(guarded.begin() + 16, guarded.begin() + 16 + 256, 255), 256);
  EXPECT_EQ(guarded[15], 7);
  EXPECT_EQ(guarded[16 + 256], 7);
  std::vector<QvPoint> outside = {{100, 100}, {120, 100}, {110, 120}};
  auto empty = Fill(16, 16, outside);
  EXPECT_EQ(std::count(empty.begin(), empty.end(), 255), 0);
}

TEST(CharArrayInfoTest, BufferLifecycle) {
  CharArrayInfo buf;
  int inits = CharArrayInfo::init_num_;
  EXPECT_NE(buf.initBuffer(8), nullptr);
  EXPECT_EQ(CharArrayInfo::init_num_, inits + 1);
  EXPECT_EQ(buf.capacity, 8);
  EXPECT_TRUE(buf.setData("abcd", 4, 2));
  EXPECT_EQ(buf.len, 6);
  EXPECT_EQ(memcmp(buf.data + 2, "abcd", 4), 0);
  EXPECT_FALSE(buf.setData("abcdefgh", 8, 1));  // 9 bytes do not fit
  EXPECT_EQ(buf.len, 0);
  EXPECT_TRUE(buf.setData("xy", 2, 0));
  EXPECT_FALSE(buf.setData(nullptr, 0, 0));
  EXPECT_EQ(buf.len, 0);
  EXPECT_FALSE(buf.setData("xy", 2, -1));
  char* mem = buf.data;
  EXPECT_EQ(buf.initBuffer(0), mem);  // keeps the memory
  EXPECT_EQ(buf.len, 0);
  EXPECT_EQ(buf.initBuffer(4), mem);
  char* bigger = buf.initBuffer(64);
  EXPECT_EQ(buf.capacity, 64);
  EXPECT_EQ(bigger[63], 0);
  int rels = CharArrayInfo::rel_num_;
  {
    CharArrayInfo other;
    other.initBuffer(16);
  }
  EXPECT_EQ(CharArrayInfo::rel_num_, rels + 1);
  EXPECT_EQ(bind_self_thread_cpu(1), 0);
  EXPECT_EQ(_gettickcount(), 0);
}

TEST(DrawRectTest, OutlineInTheLumaPlaneThenFlush) {
  auto f = Frame::InitAutoHwFrame(200, 100, FRAME_TYPE_YUV420SP, 0, 16, 0);
  ASSERT_TRUE(f);
  mi_test::Reset();
  drawRect(f, cv::Rect_<float>(0.25f, 0.2f, 0.5f, 0.5f), 200, 100, 235);
  cv::Mat y = f->YToCvMat();
  EXPECT_EQ(y.at<uint8_t>(20, 100), 235);   // top edge
  EXPECT_EQ(y.at<uint8_t>(45, 50), 235);    // left edge
  EXPECT_EQ(y.at<uint8_t>(45, 100), 0);     // inside stays
  EXPECT_EQ(y.at<uint8_t>(5, 5), 0);
  EXPECT_EQ(cv::countNonZero(f->UVToMat().reshape(1)), 0);
  EXPECT_EQ(mi_test::CallCount("MI_SYS_FlushInvCache"), 1);
}

TEST(AlgModLogTest, RegistersTheModuleByName) {
  EXPECT_EQ(MOD_ALG, kModAlgDefault);
  EXPECT_EQ(QvAlgLogInit(7), 0);
  EXPECT_EQ(MOD_ALG, Log_DbgModRegist("alg_proc"));
  EXPECT_EQ(Log_DbgGetLevel(MOD_ALG), 7);
  MOD_ALG = kModAlgDefault;
}

}  // namespace
}  // namespace qvas
