// Rule areas: mask sizes by image shape, polygon rasterisation and the point, point-list and
// box lookups.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/timing/debug_log_printer.h"
#include "sys/common/rule_area_chn_mng.h"

namespace {

qvas::QvPolygon Poly(std::initializer_list<qvas::QvPoint> pts) {
  qvas::QvPolygon p{};
  for (const qvas::QvPoint& q : pts) p.points[p.num++] = q;
  return p;
}

int CountSet(const std::vector<uint8_t>& mask) {
  int n = 0;
  for (uint8_t b : mask) n += b != 0;
  return n;
}

TEST(RuleArea, NoMaskBeforeFirstChange) {
  qvas::RuleAreaChnMng area;
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(area.isInArea(cv::Point_<float>(0.5f, 0.5f)));
  EXPECT_FALSE(area.isInArea(cv::Rect_<float>(0.4f, 0.4f, 0.2f, 0.2f)));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[ERROR]"), std::string::npos);
  EXPECT_NE(log.find("rule area is not init"), std::string::npos) << log;
  EXPECT_TRUE(area.maskCopy().empty());
}

TEST(RuleArea, MaskSizeByImageShape) {
  struct Case {
    int w, h, mw, mh;
  } cases[] = {
      {1920, 1080, 256, 144}, {1080, 1920, 144, 256}, {2560, 1440, 455, 256},
      {1440, 2560, 256, 455}, {2560, 1920, 455, 256}, {640, 360, 455, 256},
  };
  for (const Case& c : cases) {
    qvas::RuleAreaChnMng area;
    area.img_width_ = c.w;
    area.img_height_ = c.h;
    area.changeMask();
    EXPECT_EQ(area.maskWidth(), c.mw) << c.w << "x" << c.h;
    EXPECT_EQ(area.maskHeight(), c.mh) << c.w << "x" << c.h;
    EXPECT_EQ(area.maskCopy().size(), static_cast<size_t>(c.mw * c.mh));
    EXPECT_EQ(CountSet(area.maskCopy()), 0);
  }
  // A square image keeps the size it had and says so.
  qvas::RuleAreaChnMng area;
  area.img_width_ = 2560;
  area.img_height_ = 1440;
  area.changeMask();
  area.img_width_ = area.img_height_ = 1080;
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_WARNING);
  testing::internal::CaptureStdout();
  area.changeMask();
  const std::string log = testing::internal::GetCapturedStdout();
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  EXPECT_NE(log.find("changeMask current img_wh(1080,1080) not support"), std::string::npos) << log;
  EXPECT_EQ(area.maskWidth(), 455);
  EXPECT_EQ(area.maskHeight(), 256);
}

TEST(RuleArea, DefaultPolygonFillsTheWholeMask) {
  qvas::RuleAreaChnMng area;
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_WARNING);
  testing::internal::CaptureStdout();
  area.setArea(qvas::RULE_TYPE_DETECT, Poly({{0, 0}, {1918, 0}, {1918, 1078}, {0, 1078}}));
  const std::string log = testing::internal::GetCapturedStdout();
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  for (const char* cell : {"[0, 0]", "[256, 0]", "[256, 144]", "[0, 144]", "rule init type 1", "mask change"}) {
    EXPECT_NE(log.find(cell), std::string::npos) << cell << "\n" << log;
  }
  const std::vector<uint8_t> mask = area.maskCopy();
  EXPECT_EQ(CountSet(mask), 256 * 144);
  const float* box = area.boundingBox();
  EXPECT_NEAR(box[0], 0.0, 1e-6);
  EXPECT_NEAR(box[1], 0.0, 1e-6);
  EXPECT_NEAR(box[2], 0.99896, 5e-6);
  EXPECT_NEAR(box[3], 0.99815, 5e-6);
  EXPECT_EQ(area.type(), qvas::RULE_TYPE_DETECT);
}

TEST(RuleArea, LookupsOnAHalfImageArea) {
  // Left half of a 1920 x 1080 image: cells 0..127 of each row are inside.
  qvas::RuleAreaChnMng area;
  area.setArea(qvas::RULE_TYPE_DETECT, Poly({{0, 0}, {960, 0}, {960, 1080}, {0, 1080}}));
  const std::vector<uint8_t> mask = area.maskCopy();
  EXPECT_EQ(mask[0], 255);
  EXPECT_EQ(mask[127], 255);
  EXPECT_EQ(mask[128 + 1], 0);
  EXPECT_EQ(mask[256 * 143 + 128], 255);

  struct PointCase {
    float x, y;
    bool in;
  } points[] = {
      {0.f, 0.f, true},   {0.25f, 0.5f, true}, {0.49f, 0.5f, true}, {0.6f, 0.5f, false},
      {0.999f, 0.5f, false}, {1.0f, 0.5f, false}, {-0.01f, 0.5f, false}, {0.2f, 1.0f, false},
  };
  for (const PointCase& c : points) {
    EXPECT_EQ(area.isInArea(cv::Point_<float>(c.x, c.y)), c.in) << c.x << "," << c.y;
  }
  EXPECT_TRUE(area.isInArea(cv::Point_<int>(100, 500)));
  EXPECT_FALSE(area.isInArea(cv::Point_<int>(1500, 500)));
  EXPECT_FALSE(area.isInArea(cv::Point_<int>(1920, 500)));

  // The mean point decides, not the points themselves.
  std::vector<cv::Point_<int>> mean_inside = {{100, 100}, {1500, 100}, {100, 900}, {1500, 900}};
  EXPECT_TRUE(area.isInArea(mean_inside));  // mean (800, 500)
  std::vector<cv::Point_<int>> mean_outside = {{100, 500}, {1900, 500}, {1900, 500}};
  EXPECT_FALSE(area.isInArea(mean_outside));  // mean (1300, 500)
  std::vector<cv::Point_<int>> none;
  EXPECT_FALSE(area.isInArea(none));

  struct BoxCase {
    float x, y, w, h;
    bool in;
  } boxes[] = {
      {0.1f, 0.1f, 0.2f, 0.2f, true},
      {0.4f, 0.1f, 0.4f, 0.2f, false},  // centre x 0.6
      {0.2f, 0.2f, 0.f, 0.2f, true},    // zero width, tests (0.2, 0.3)
      {-0.3f, 0.1f, 0.2f, 0.2f, false}, // centre left of the image
      {0.1f, -0.3f, 0.2f, 0.2f, false}, // centre above the image
      {-0.01f, 0.1f, 0.01f, 0.2f, false},
      {0.9f, 0.9f, 0.2f, 0.2f, false},  // centre past the bottom right
  };
  for (const BoxCase& c : boxes) {
    EXPECT_EQ(area.isInArea(cv::Rect_<float>(c.x, c.y, c.w, c.h)), c.in)
        << c.x << "," << c.y << "," << c.w << "," << c.h;
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(area.isInArea(cv::Rect_<float>(0.1f, 0.1f, 0.f, 0.f)));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("illegal, check isInArea failed"), std::string::npos) << log;
}

TEST(RuleArea, TriangleAndDegeneratePolygons) {
  qvas::RuleAreaChnMng area;
  // Triangle in cells (0,0), (100,0), (0,100) of the 256 x 144 mask.
  area.setArea(qvas::RULE_TYPE_DETECT, Poly({{0, 0}, {750, 0}, {0, 750}}));
  std::vector<uint8_t> mask = area.maskCopy();
  EXPECT_EQ(mask[0], 255);
  EXPECT_EQ(mask[99], 255);  // top row filled
  EXPECT_EQ(mask[256 * 50 + 49], 255);
  EXPECT_EQ(mask[256 * 50 + 60], 0);
  EXPECT_EQ(mask[256 * 100], 0);  // bottom row not filled
  EXPECT_GT(CountSet(mask), 4900);
  EXPECT_LT(CountSet(mask), 5200);

  // Two points draw nothing; every lookup is outside.
  area.setArea(qvas::RULE_TYPE_DETECT, Poly({{0, 0}, {1900, 1000}}));
  EXPECT_EQ(CountSet(area.maskCopy()), 0);
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_DEBUG);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(area.isInArea(cv::Point_<float>(0.5f, 0.5f)));
  const std::string log = testing::internal::GetCapturedStdout();
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  EXPECT_NE(log.find("rect out area"), std::string::npos) << log;

  // Points far outside the image and a count beyond 16 neither crash nor write outside.
  qvas::QvPolygon wild = Poly({{-2000000000, -2000000000}, {2000000000, -5}, {7, 2000000000}});
  wild.num = 400;
  area.setArea(qvas::RULE_TYPE_DETECT, wild);
  EXPECT_EQ(area.maskCopy().size(), 256u * 144u);
}

TEST(RuleArea, BottomEdgeOfATallerImage) {
  qvas::RuleAreaChnMng area;
  area.img_width_ = 2560;
  area.img_height_ = 1920;
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_WARNING);
  testing::internal::CaptureStdout();
  area.setArea(qvas::RULE_TYPE_DETECT, Poly({{0, 0}, {2560, 0}, {2560, 1920}, {0, 1920}}));
  const std::string log = testing::internal::GetCapturedStdout();
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  EXPECT_NE(log.find("[455, 256]"), std::string::npos) << log;
  EXPECT_EQ(area.maskWidth(), 455);
  EXPECT_EQ(CountSet(area.maskCopy()), 455 * 256);
}

}  // namespace
