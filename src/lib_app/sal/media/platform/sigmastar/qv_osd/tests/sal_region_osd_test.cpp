// Regions and the OSD manager: handles, colours, blending, text placement, the OSD tables, the
// tick thread on a clock the test drives, and a plate text checked by an outside reader.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qv_osd/qv_osd_manager.h"
#include "qv_region/qv_region.h"

namespace SAL {
namespace {

// An NV12 frame in ordinary memory, described as a memory frame of the layer.
struct TestFrame {
  int w, h;
  std::vector<uint8_t> data;
  QVVideoFrameInfo info{};
  TestFrame(int w_, int h_, uint8_t luma = 60) : w(w_), h(h_), data(w_ * h_ * 3 / 2, 128) {
    std::fill(data.begin(), data.begin() + w * h, luma);
    info.platform = kPlatformSigmastar;
    info.modType = kModTypeMemory;
    info.poolId = -1;
    info.width = w;
    info.height = h;
    info.enPixelFormat = QV_PIXEL_FORMAT_NV12;
    info.stride[0] = info.stride[1] = w;
    info.virAddr[0] = data.data();
    info.virAddr[1] = data.data() + w * h;
    info.bufSize = static_cast<uint32_t>(data.size());
  }
  MI_SYS_BufInfo_t Mi() {
    MI_SYS_BufInfo_t b;
    ConvertVideoFrameInfo(&info, &b);
    return b;
  }
  uint8_t Y(int x, int y) const { return data[y * w + x]; }
  uint8_t U(int x, int y) const { return data[w * h + (y / 2) * w + (x / 2) * 2]; }
  uint8_t V(int x, int y) const { return data[w * h + (y / 2) * w + (x / 2) * 2 + 1]; }
  bool WriteJpeg(const std::string& path) {
    tjhandle tj = tjInitCompress();
    // TurboJPEG takes planar 4:2:0: split the interleaved chroma.
    std::vector<uint8_t> planar(data.begin(), data.begin() + w * h);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < w * h / 4; ++i) planar.push_back(data[w * h + 2 * i + c]);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompressFromYUV(tj, planar.data(), w, 1, h, TJSAMP_420, &out, &size, 95, 0);
    if (rc == 0) std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    return rc == 0;
  }
};

// A picture region whose canvas the test fills.
class TestPic : public QVRegion::PicRegion {
 public:
  using PicRegion::PicRegion;
  void Fill(int w, int h, uint16_t px) {
    canvas_width_ = w;
    canvas_height_ = h;
    canvas_.assign(w * h * 2, 0);
    for (int i = 0; i < w * h; ++i) std::memcpy(&canvas_[i * 2], &px, 2);
    rect_ = QVRect{0, 0, w, h};
  }
};

TEST(SalRegion, HandlesRunOutAndComeBack) {
  QVRegion reg;
  reg.Create();
  EXPECT_EQ(reg.SetHandleRange(40, 1025), -1);
  ASSERT_EQ(reg.SetHandleRange(40, 42), 0);
  EXPECT_EQ(reg.RequestRegionHandle(), 40u);
  EXPECT_EQ(reg.RequestRegionHandle(), 41u);
  EXPECT_EQ(reg.RequestRegionHandle(), 0xFFFFFFFFu);
  EXPECT_EQ(reg.SetHandleRange(0, 10), -1);  // handles in use
  QVRegion::Region* r40 = reg.CreateRegion(QVRegion::LINE, 40);
  ASSERT_NE(r40, nullptr);
  EXPECT_EQ(reg.DestroyRegion(r40), 0);
  EXPECT_EQ(reg.RequestRegionHandle(), 40u);
  EXPECT_EQ(reg.DestroyRegion(nullptr), -1);
  for (auto type : {QVRegion::COVER, QVRegion::OVERLAY, static_cast<QVRegion::RegionType>(9)})
    EXPECT_EQ(reg.CreateRegion(type, 41), nullptr);
  EXPECT_EQ(reg.CreateRegion(QVRegion::TEXT, 1024), nullptr);
  // The media SDK region exists while the region does; a stale one is recreated.
  QVRegion::Region* box = reg.CreateRegion(QVRegion::RECT_BOX, 41);
  MI_RGN_Attr_t attr{E_MI_RGN_TYPE_COVER, 0, 8, 8};
  MI_RGN_Create(41, &attr);
  ASSERT_EQ(box->Init(QVRegion::RegionAttr{1, 0}), 0);
  EXPECT_EQ(MI_RGN_GetAttr(41, &attr), MI_SUCCESS);
  EXPECT_EQ(attr.u32Width, 10u);
  EXPECT_EQ(box->Init(QVRegion::RegionAttr{1, 0}), -1);  // already created
  reg.Destroy();
  EXPECT_NE(MI_RGN_GetAttr(41, &attr), MI_SUCCESS);
}

TEST(SalRegion, CoverColoursAndBlendTable) {
  QVRegion reg;
  reg.Create();
  auto* cover = static_cast<QVRegion::CoverRegion*>(reg.CreateRegion(QVRegion::LINE, 100));
  EXPECT_EQ(cover->SetColor(0xFF0000), -1);  // not created yet
  ASSERT_EQ(cover->Init(QVRegion::RegionAttr{1, 0}), 0);
  const struct { uint32_t rgb; uint8_t y, u, v; } covers[] = {
      {0xFF0000, 82, 90, 240}, {0x00FF00, 144, 54, 34}, {0xFFFFFF, 235, 128, 128}};
  for (const auto& c : covers) {
    ASSERT_EQ(cover->SetColor(c.rgb), 0);
    uint8_t yuv[3];
    cover->GetYUV(yuv);
    EXPECT_EQ((std::vector<int>{yuv[0], yuv[1], yuv[2]}), (std::vector<int>{c.y, c.u, c.v}))
        << std::hex << c.rgb;
  }
  const struct { uint16_t px; int y, u, v; } blends[] = {
      {0xFC00, 74, 92, 255}, {0xFFFF, 247, 129, 129}, {0x7C00, 60, 128, 128}};
  for (const auto& b : blends) {
    TestFrame f(8, 4);
    TestPic pic(7);
    pic.Fill(4, 2, b.px);
    MI_SYS_BufInfo_t mi = f.Mi();
    ASSERT_EQ(pic.AlphaBlending(&mi), 0);
    EXPECT_EQ((std::vector<int>{f.Y(0, 0), f.U(0, 0), f.V(0, 0)}),
              (std::vector<int>{b.y, b.u, b.v})) << std::hex << b.px;
    EXPECT_EQ(f.Y(4, 0), 60);  // beside the canvas
  }
  // A canvas wider than the frame is refused.
  TestFrame small(4, 4);
  TestPic wide(8);
  wide.Fill(6, 2, 0xFFFF);
  MI_SYS_BufInfo_t mi = small.Mi();
  EXPECT_EQ(wide.AlphaBlending(&mi), -1);
}

TEST(SalRegion, GeometryPolygonAndBlock) {
  QVRegion reg;
  reg.Create();
  auto* pic = reg.CreateRegion(QVRegion::PICTURE, 1);
  EXPECT_EQ(pic->SetGeometry(0, 0, 20, 20), -1);  // not created
  ASSERT_EQ(pic->Init(QVRegion::RegionAttr{0, 0}), 0);
  ASSERT_EQ(pic->SetGeometry(1921, 10, 20, 20), 0);
  EXPECT_EQ(pic->GetRect().x, 0);
  EXPECT_EQ(pic->GetRect().y, 0);
  ASSERT_EQ(pic->SetGeometry(101, 7, 33, 9), 0);
  const QVRect r = pic->GetRect();
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{102, 8, 34, 10}));
  auto* poly = static_cast<QVRegion::PolygonRegion*>(reg.CreateRegion(QVRegion::POLYGON, 2));
  EXPECT_EQ(poly->SetVertex({{1, 1}, {5, 5}}), -1);
  EXPECT_EQ(poly->SetVertex({{2, 2}, {20, 2}, {20, 12}}), 0);
  ASSERT_EQ(poly->Init(QVRegion::RegionAttr{1, 0}), 0);
  ASSERT_EQ(poly->SetColor(0xFF0000), 0);
  TestFrame f(32, 16);
  MI_SYS_BufInfo_t mi = f.Mi();
  EXPECT_EQ(poly->DrawFrame(&mi, false), 0);
  EXPECT_EQ(f.Y(10, 2), 82);
  EXPECT_EQ(f.Y(20, 8), 82);
  auto* block = reg.CreateRegion(QVRegion::RECT_BLOCK, 3);
  ASSERT_EQ(block->Init(QVRegion::RegionAttr{1, 0}), 0);
  f.info.enPixelFormat = QV_PIXEL_FORMAT_YUV422SP;
  mi = f.Mi();
  EXPECT_EQ(block->DrawFrame(&mi, false), -1);
}

class SalText : public ::testing::Test {
 protected:
  void SetUp() override {
    reg_.Create();
    ASSERT_EQ(reg_.LoadFont(SAL_TEST_FONT, 64), 0);
    EXPECT_EQ(reg_.LoadFont(SAL_TEST_FONT, 64), 0);  // "Font loaded"
  }
  void TearDown() override { reg_.Destroy(); }
  QVRegion::TextRegion* Text(uint32_t handle) {
    auto* t = static_cast<QVRegion::TextRegion*>(reg_.CreateRegion(QVRegion::TEXT, handle));
    EXPECT_EQ(t->Init(QVRegion::RegionAttr{0, 0}), 0);
    return t;
  }
  QVRegion reg_;
};

TEST_F(SalText, MultiLineSplitAndWrap) {
  std::vector<std::string> lines;
  int w = 0, h = 0;
  ASSERT_EQ(MultiLinesTextParse(false, 0, 1920, g_char_tab_, 32, 1, "A|||BC", lines, w, h), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"A", "BC"}));
  int wa = 0, ha = 0, wb = 0, hb = 0;
  QvCharTab_Get_Char_Width(g_char_tab_, 32, 1, "A", &wa, &ha);
  QvCharTab_Get_Char_Width(g_char_tab_, 32, 1, "BC", &wb, &hb);
  EXPECT_EQ(h, ha + hb);
  EXPECT_EQ(w, std::max(wa, wb));
  ASSERT_EQ(MultiLinesTextParse(true, 0, wb + 1, g_char_tab_, 32, 1, "BCBCB", lines, w, h), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"BC", "BC", "B"}));
}

TEST_F(SalText, PlacementAndSingleRender) {
  QVRegion::TextRegion* t = Text(5);
  ASSERT_EQ(t->Draw("A12", 1, 40, 1, 12), 0);
  EXPECT_EQ(t->GetRect().x, 40);
  EXPECT_EQ(t->GetRect().y, 1080 - 2 * 50);
  const int renders = t->RenderCount();
  ASSERT_EQ(t->Draw("A12", 1, 40, 1, 12), 0);
  EXPECT_EQ(t->RenderCount(), renders);
  ASSERT_EQ(t->SetText("A13"), 0);
  EXPECT_EQ(t->RenderCount(), renders + 1);
  // Free placement keeps the text inside the picture.
  ASSERT_EQ(t->SetPos(1900, 1070, "ABCDEF", 32, 0), 0);
  const QVRect r = t->GetRect();
  EXPECT_LE(r.x + r.width, 1920);
  EXPECT_LE(r.y + r.height, 1080);
  auto* fresh = static_cast<QVRegion::TextRegion*>(reg_.CreateRegion(QVRegion::TEXT, 6));
  EXPECT_EQ(fresh->Draw("A", 0, 32, 1, 0), -1);  // region not created
}

// ---- OSD manager ----

class SalOsd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    unsetenv("sys_language");
    now_ = 1704283509;  // Wednesday 2024-01-03 12:05:09 UTC
    osd_.SetFontPath(SAL_TEST_FONT_DIR, "DroidSans.ttf");
    osd_.SetClock([this] { return now_.load(); }, 5);
  }
  void TearDown() override { osd_.DeInit(); }
  static OsdInfo Text(const std::string& text, int x, int y, uint32_t align = 0) {
    OsdInfo info;
    info.enable = 1;
    info.textInfo.color = OSD_FONT_RED;
    info.textInfo.fontSize = 32;
    info.textInfo.align = align;
    info.textInfo.x = x;
    info.textInfo.y = y;
    info.textInfo.text = text;
    return info;
  }
  std::atomic<int64_t> now_{0};
  OsdManager osd_;
};

TEST(SalOsdFormatter, DateAndTimeTexts) {
  unsetenv("sys_language");
  qves::_TimeS t{2024, 1, 3, 0, 5, 9, 3, 2};
  const struct { int date, week; const char* text; } dates[] = {
      {0, 2, "2024/01/03 Wednesday"}, {0, 0, "2024/01/03 "}, {1, 0, "01/03/2024 "},
      {2, 1, "03/01/2024 星期三"}, {3, 0, "2024-01-03 "}, {4, 0, "01-03-2024 "},
      {5, 0, "03-01-2024 "}, {9, 0, "2024/01/03 "}, {0, 7, "2024/01/03 "}};
  for (const auto& d : dates) {
    std::string out;
    EXPECT_EQ(OsdFormatter::GenDataString(t, d.date, d.week, out), 0);
    EXPECT_EQ(out, d.text);
  }
  setenv("sys_language", "en-us", 1);
  std::string out;
  OsdFormatter::GenDataString(t, 0, 1, out);
  EXPECT_EQ(out, "2024/01/03 Wednesday");
  unsetenv("sys_language");
  const struct { int h, m, s, fmt; const char* text; } times[] = {
      {0, 5, 9, 0, "00:05:09 AM"}, {12, 0, 0, 0, "12:00:00 PM"}, {23, 59, 59, 0, "11:59:59 PM"},
      {23, 59, 59, 1, "23:59:59"}, {7, 1, 2, 5, "07:01:02"}};
  for (const auto& c : times) {
    qves::_TimeS tt = t;
    tt.hour = c.h;
    tt.minute = c.m;
    tt.second = c.s;
    OsdFormatter::GenTimeString(tt, c.fmt, out);
    EXPECT_EQ(out, c.text);
  }
  OsdFormatter::GenDateTimeString(t, 3, 1, out);
  EXPECT_EQ(out, "2024-01-03 00:05:09");
}

TEST_F(SalOsd, FailsBeforeInitAndWithoutFont) {
  OsdInfo info = Text("A", 0, 0);
  EXPECT_EQ(osd_.SetOsd(5, info), -1);
  TestFrame f(64, 32);
  EXPECT_EQ(osd_.DrawOnFrame(&f.info, false), -1);
  osd_.SetFontPath("/nonexistent", "DroidSans.ttf");
  EXPECT_EQ(osd_.Init(4, 64), -1);
}

TEST_F(SalOsd, TablesAndHandleExhaustion) {
  ASSERT_EQ(osd_.Init(2, 64), 0);
  OsdInfo a = Text("A1", 16, 16), b = Text("B2", 16, 80), c = Text("C3", 16, 140);
  EXPECT_EQ(osd_.SetOsd(5, a), 0);
  EXPECT_EQ(osd_.SetOsd(6, b), 0);
  EXPECT_EQ(osd_.SetOsd(7, c), -1);  // the third OSD gets no handle
  OsdInfo got;
  EXPECT_EQ(osd_.GetOsd(5, got), 0);
  EXPECT_EQ(got.textInfo.text, "A1");
  ASSERT_NE(got.region, nullptr);
  EXPECT_EQ(got.region->GetHandle(), 40u);
  OsdInfo off;
  EXPECT_EQ(osd_.SetOsd(9, off), 0);  // disabling an unknown id
  a.enable = 0;
  EXPECT_EQ(osd_.SetOsd(5, a), 0);
  EXPECT_EQ(osd_.GetOsd(5, got), 0);
  EXPECT_EQ(got.region, nullptr);
  EXPECT_EQ(osd_.SetOsd(7, c), 0);  // handle 40 came back
  AreaOsdInfo box;
  box.enable = 1;
  box.kind = AREA_OSD_BOX;
  box.points = {{1, 1}, {9, 1}, {9, 9}};
  box.color = 0xFF0000;
  EXPECT_EQ(osd_.SetOsd(3, box), -1);  // no handle left; the text OSDs hold both
  box.kind = 2;
  EXPECT_EQ(osd_.SetOsd(3, box), -1);
  EXPECT_EQ(osd_.DeInit(), 0);
  TestFrame f(64, 32);
  EXPECT_EQ(osd_.DrawOnFrame(&f.info, false), -1);
  EXPECT_EQ(osd_.GetOsd(7, got), 0);
  EXPECT_EQ(got.region, nullptr);
}

TEST_F(SalOsd, DateFormatDefaultsAndTickFollowsClock) {
  ASSERT_EQ(osd_.Init(4, 64), 0);
  OsdInfo date = Text("", 16, 16, 5);
  date.textInfo.format = 1;
  date.textInfo.weekFormat = 2;
  ASSERT_EQ(osd_.SetOsd(kOsdDateId, date), 0);
  EXPECT_EQ(date.textInfo.text, "2024-01-03 Wednesday");  // align above 3: date format 3
  OsdInfo time = Text("", 100, 40, 2);
  time.textInfo.format = 1;
  ASSERT_EQ(osd_.SetOsd(kOsdTimeId, time), 0);
  EXPECT_EQ(time.textInfo.align, 0u);
  EXPECT_EQ(time.region->GetRect().x, 100);
  EXPECT_EQ(time.region->GetText(), "12:05:09");
  now_ += 3600 + 1;
  const uint64_t start = osd_.TickCount();
  for (int i = 0; i < 400 && time.region->GetText() != "13:05:10"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(time.region->GetText(), "13:05:10");
  EXPECT_GT(osd_.TickCount(), start);
}

TEST_F(SalOsd, AreaOsds) {
  ASSERT_EQ(osd_.Init(8, 64), 0);
  AreaOsdInfo box;
  box.enable = 1;
  box.kind = AREA_OSD_BOX;
  box.lineWidth = 2;
  box.color = 0xFF0000;
  box.points = {{10, 10}, {50, 10}, {50, 40}};
  EXPECT_EQ(osd_.SetOsd(1, box), 0);  // three points: the region only
  box.points.push_back({10, 40});
  ASSERT_EQ(osd_.SetOsd(1, box), 0);
  AreaOsdInfo line = box;
  line.region = nullptr;
  line.kind = AREA_OSD_LINE;
  line.color = 0x00FF00;
  line.points = {{4, 60}, {60, 60}};
  ASSERT_EQ(osd_.SetOsd(2, line), 0);
  TestFrame f(64, 64);
  ASSERT_EQ(osd_.DrawOnFrame(&f.info, true), 0);
  EXPECT_EQ(f.Y(30, 10), 82);
  EXPECT_EQ(f.Y(10, 25), 82);
  EXPECT_EQ(f.Y(30, 25), 60);
  EXPECT_EQ(f.Y(30, 60), 144);
  AreaOsdInfo got;
  osd_.GetOsd(2, got);
  EXPECT_EQ(got.kind, AREA_OSD_LINE);
  line.enable = 0;
  ASSERT_EQ(osd_.SetOsd(2, line), 0);
  osd_.GetOsd(2, got);
  EXPECT_EQ(got.region, nullptr);
}

// Marks partly or wholly outside a small frame: the frame buffer is exactly sized, so ASan
// reports any write past it; the pixels beside the frame's own stay as they were.
TEST_F(SalOsd, MarksOutsideTheFrameStayInside) {
  ASSERT_EQ(osd_.Init(16, 64), 0);
  OsdInfo far_text = Text("京A12345", 1800, 1000), edge_text = Text("A1", 40, 20);
  ASSERT_EQ(osd_.SetOsd(5, far_text), 0);
  ASSERT_EQ(osd_.SetOsd(6, edge_text), 0);
  const std::vector<std::vector<QVPoint>> shapes = {
      {{-50, -50}, {500, -50}, {500, 500}, {-50, 500}},
      {{60, 30}, {900, 30}, {900, 700}, {60, 700}},
      {{2000, 2000}, {2100, 2000}, {2100, 2100}, {2000, 2100}}};
  int id = 0;
  for (const auto& pts : shapes) {
    for (int kind : {AREA_OSD_BOX, AREA_OSD_LINE, AREA_OSD_POLYGON}) {
      AreaOsdInfo a;
      a.enable = 1;
      a.kind = kind;
      a.lineWidth = 9;
      a.color = 0xFF0000;
      a.points = pts;
      ASSERT_EQ(osd_.SetOsd(id++, a), 0);
    }
  }
  for (auto size : {std::make_pair(64, 32), std::make_pair(6, 4)}) {
    TestFrame f(size.first, size.second);
    EXPECT_EQ(osd_.DrawOnFrame(&f.info, true), 0);
  }
}

// The plate text drawn into a frame, encoded, and read back by PIL against a committed picture.
TEST_F(SalOsd, PlateTextReadByOutsideReader) {
  ASSERT_EQ(osd_.Init(4, 64), 0);
  OsdInfo plate = Text("京A12345", 32, 24);
  plate.textInfo.fontSize = 48;
  ASSERT_EQ(osd_.SetOsd(5, plate), 0);
  const QVRect r = plate.region->GetRect();
  TestFrame f(448, 112);
  ASSERT_EQ(osd_.DrawOnFrame(&f.info, false), 0);
  const std::string jpg = ::testing::TempDir() + "sal_plate_osd.jpg";
  ASSERT_TRUE(f.WriteJpeg(jpg));
  const std::string cmd = std::string("/usr/bin/python3 ") + SAL_TEST_SCRIPT_DIR +
                          "/check_osd_picture.py " + jpg + " " + SAL_TEST_DATA_DIR +
                          "/plate_osd.png " + std::to_string(r.x) + " " + std::to_string(r.y) +
                          " " + std::to_string(r.width) + " " + std::to_string(r.height);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
}  // namespace SAL
