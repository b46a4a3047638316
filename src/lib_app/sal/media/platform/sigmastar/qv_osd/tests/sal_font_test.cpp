// Glyph cache: UTF-8 decoding, the FreeType layer, cache classes and painting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qv_font/qv_font.h"

namespace SAL {
namespace {

TEST(SalUtf8, SequenceLengthFromLeadByte) {
  const struct { unsigned char lead; int bytes; } cases[] = {
      {0x41, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC2, 2}, {0xDF, 2}, {0xE4, 3},
      {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6},
      {0xFE, 5}, {0xFF, 5}};
  for (const auto& c : cases) EXPECT_EQ(GetUTF8_Bytes(&c.lead), c.bytes) << int(c.lead);
}

TEST(SalUtf8, DecodesOrRefuses) {
  const struct { std::string bytes; int len; int result; uint32_t code; } cases[] = {
      {"A", 1, 1, 'A'},
      {"\xE4\xB8\xAD", 3, 3, 0x4E2D},
      {"\xE4\xBA\xAC", 3, 3, 0x4EAC},          // 京
      {"\xC3\xA9", 2, 2, 0xE9},
      {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
      {"\xD0\x41", 2, 0, 0},                    // bad continuation
      {"\xE4\xB8", 2, -1, 0},                   // shorter than its sequence
      {"\xAD", 1, -1, 0},                       // continuation as lead
      {"", 0, -1, 0},
  };
  for (const auto& c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(ToUnicodeKey(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.len, &code),
              c.result) << c.bytes;
    if (c.result > 0) {
      EXPECT_EQ(code, c.code);
    }
  }
  uint32_t code = 0;
  EXPECT_EQ(ToUnicodeKey(nullptr, 3, &code), -1);
}

TEST(SalFreeType, MissingFontIsAFailure) {
  ftFree();
  EXPECT_EQ(ftInit(nullptr), 0);
  EXPECT_EQ(ftInit("/nonexistent/DroidSans.ttf"), 0);
  FONT_DATA_BUFFER cell;
  EXPECT_EQ(ftGetCharBitMap(16, 1, 'A', &cell), -1);
  EXPECT_EQ(ftSetFontSize(16), 0);  // no face
  // A text file is not a font either.
  EXPECT_EQ(ftInit(SAL_TEST_SCRIPT_DIR "/CMakeLists.txt"), 0);
}

class SalFontCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ftFree();
    ASSERT_EQ(ftInit(SAL_TEST_FONT), 1) << "font missing: " SAL_TEST_FONT;
    EXPECT_EQ(ftInit(SAL_TEST_FONT), 1);  // already initialised
    tab_ = QvCharTab_Create(64);
  }
  static void TearDownTestSuite() {
    QvCharTab_Destroy(tab_);
    ftFree();
  }
  static QvCharTable* tab_;
};
QvCharTable* SalFontCache::tab_ = nullptr;

TEST_F(SalFontCache, SizesAndPrefill) {
  std::vector<int> sizes;
  for (auto& s : tab_->caches) sizes.push_back(s.first);
  EXPECT_EQ(sizes, (std::vector<int>{16, 18, 22, 24, 32, 48, 64}));
  EXPECT_EQ(tab_->caches[16][FONT_CHAR_SINGLE]->used(), 94);
  EXPECT_EQ(tab_->caches[16][FONT_CHAR_MULTI]->used(), 62);
  EXPECT_EQ(tab_->caches[16][FONT_CHAR_SINGLE_OVERFLOW]->used(), 0);
  EXPECT_GT(QvCharTab_GetUsedMemorySize(tab_), 7u * (95 + 10 + 250 + 10) * 22);
  int w = -1, h = -1;
  EXPECT_EQ(QvCharTab_Get_Char_Width(tab_, 96, 1, "ABC", &w, &h), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(Font_GetCacheBmp(tab_, 'A', 96), nullptr);
}

TEST_F(SalFontCache, OverflowCachesReplaceInTurn) {
  // '0' is not pre-filled: it takes the last free slot of class 0.
  FONT_DATA_BUFFER* zero = Font_GetCacheBmp(tab_, '0', 18);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(tab_->caches[18][FONT_CHAR_SINGLE]->used(), 95);
  EXPECT_FALSE(zero->bitmap.empty());
  // Further single-byte characters go to the ten overflow slots, then replace them in turn.
  FONT_DATA_BUFFER* first = Font_GetCacheBmp(tab_, '\\', 18);
  for (uint32_t c = 1; c <= 9; ++c) Font_GetCacheBmp(tab_, c, 18);
  EXPECT_EQ(tab_->caches[18][FONT_CHAR_SINGLE_OVERFLOW]->used(), 10);
  EXPECT_EQ(Font_GetCacheBmp(tab_, 10, 18), first);
  // Multi-byte: the pre-filled class keeps 京; a new code lands in class 2's free slots.
  const FONT_DATA_BUFFER* jing = Font_GetCacheBmp(tab_, 0x4EAC, 18);
  EXPECT_EQ(Font_GetCacheBmp(tab_, 0x4EAC, 18), jing);
  EXPECT_EQ(tab_->caches[18][FONT_CHAR_MULTI]->used(), 62);
}

TEST_F(SalFontCache, CellShape) {
  const FONT_DATA_BUFFER* a = Font_GetCacheBmp(tab_, 'A', 32);
  const FONT_DATA_BUFFER* space = Font_GetCacheBmp(tab_, ' ', 32);
  ASSERT_TRUE(a && space);
  EXPECT_EQ(a->pitch % 4, 0);
  EXPECT_GE(a->pitch, a->width);
  EXPECT_EQ(a->bitmap.size(), static_cast<size_t>(a->pitch / 4 * a->height));
  int body = 0, outline = 0;
  for (int r = 0; r < a->height; ++r)
    for (int c = 0; c < a->width; ++c) {
      const int v = (a->bitmap[r * (a->pitch / 4) + c / 4] >> ((c % 4) * 2)) & 3;
      body += v == 3;
      outline += v == 1;
    }
  EXPECT_GT(body, 20);
  EXPECT_GT(outline, 20);
  // Space: half an advance plus twice the outline width (32 / 16 = 2).
  EXPECT_GT(space->width, 4);
  EXPECT_LT(space->width, a->width);
}

TEST_F(SalFontCache, PaintsPlateTextAndCutsAtPitch) {
  const char* plate = "京A12345";
  int w = 0, h = 0;
  ASSERT_EQ(QvCharTab_Get_Char_Width(tab_, 32, 1, plate, &w, &h), 0);
  EXPECT_GT(w, 32 * 4);
  EXPECT_GE(h, 32);
  std::vector<uint16_t> canvas(static_cast<size_t>(w) * h + 64, 0x1234);
  ASSERT_TRUE(QvCharTab_GetBmp(tab_, 32, 1, plate, canvas.data(), w, h, OSD_FONT_RED));
  int red = 0, other = 0;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    red += canvas[i] == 0xFC00;
    other += canvas[i] != 0xFC00 && canvas[i] != 0x8400 && canvas[i] != 0xC000 &&
             canvas[i] != 0 && canvas[i] != 0x1234;
  }
  EXPECT_GT(red, 200);
  EXPECT_EQ(other, 0);
  for (size_t i = static_cast<size_t>(w) * h; i < canvas.size(); ++i) EXPECT_EQ(canvas[i], 0x1234);
  // A canvas narrower than the text: whole characters only, nothing beyond the row.
  const FONT_DATA_BUFFER* jing = Font_GetCacheBmp(tab_, 0x4EAC, 32);
  const int pitch = jing->width + 3;
  std::vector<uint16_t> narrow(static_cast<size_t>(pitch) * (h + 1), 0x1234);
  ASSERT_TRUE(QvCharTab_GetBmp(tab_, 32, 1, plate, narrow.data(), pitch, h, OSD_FONT_WHITE));
  for (int r = 0; r < h; ++r)
    for (int c = jing->width; c < pitch; ++c) EXPECT_EQ(narrow[r * pitch + c], 0x1234);
  EXPECT_FALSE(QvCharTab_GetBmp(tab_, 32, 1, "\xD0\x41", canvas.data(), w, h, 0));
  EXPECT_FALSE(QvCharTab_GetBmp(tab_, 32, 1, nullptr, canvas.data(), w, h, 0));
}

TEST_F(SalFontCache, PaintsIntoPlanarYuv) {
  const int W = 128, H = 48;
  std::vector<uint8_t> y(W * H, 16), u(W * H / 4, 128), v(W * H / 4, 128);
  ASSERT_TRUE(QvCharTab_GetBmp_YUV(tab_, 32, 1, "A1", y.data(), u.data(), v.data(), W, H, 0, 0,
                                   235, 90, 240));
  int ink = 0;
  for (uint8_t p : y) ink += p == 235;
  EXPECT_GT(ink, 50);
  int chroma = 0;
  for (uint8_t p : v) chroma += p == 240;
  EXPECT_GT(chroma, 0);
}

}  // namespace
}  // namespace SAL
