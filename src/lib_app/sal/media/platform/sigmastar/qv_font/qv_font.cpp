#include "qv_font/qv_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>

// Messages of this layer go to standard output, as the OSD tools read them there.
#define FT_PRINT(fmt, ...) \
  std::printf("[%s %d] -> " fmt "\r\n", __func__, __LINE__, ##__VA_ARGS__)

namespace SAL {

namespace {

FT_Library g_ft_library = nullptr;
FT_Face g_ft_face = nullptr;
bool g_ft_inited = false;
int g_ft_pixel_size = 0;
uint8_t g_work_area[kFontWorkAreaBytes];

// Plate OSD characters rendered at start. The duplicate 8 takes a slot like any other.
const char kSingleBytePrefill[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567889"
    "`~!@#$%^&*()-_=+{}[]|;:\"',./<>? ";
const char kMultiBytePrefill[] =
    "京津冀晋蒙辽吉黑沪苏浙皖闽赣鲁豫鄂湘粤桂琼渝川贵云藏陕甘青宁新港澳台警使领学电厂场内像素"
    "其他未知真假无色蓝黄白黑绿银粉红棕灰";

struct CacheClass {
  FontCharType type;
  int capacity;
  int mode;
  const char* prefill;
};
const CacheClass kCacheClasses[] = {
    {FONT_CHAR_SINGLE, 95, 0, kSingleBytePrefill},
    {FONT_CHAR_SINGLE_OVERFLOW, 10, 1, ""},
    {FONT_CHAR_MULTI, 250, 0, kMultiBytePrefill},
    {FONT_CHAR_MULTI_OVERFLOW, 10, 1, ""},
};

const uint16_t kColorValues[kOsdFontColorCount][4] = {
    {0x0000, 0x8421, 0xC210, 0xFFFF},  // white
    {0x0000, 0x8400, 0xC000, 0xFC00},  // red
    {0x0000, 0x8001, 0x8010, 0x801F},  // blue
    {0x0000, 0x8020, 0x8200, 0x83E0},  // green
};

inline int CellPixel(const FONT_DATA_BUFFER& cell, int row, int col) {
  const uint8_t b = cell.bitmap[static_cast<size_t>(row) * (cell.pitch / 4) + col / 4];
  return (b >> ((col % 4) * 2)) & 3;
}

inline int RoundUpEven(int v) { return (v + 1) / 2 * 2; }

}  // namespace

const std::vector<FontCharType> g_font_char_type = {FONT_CHAR_SINGLE, FONT_CHAR_SINGLE_OVERFLOW,
                                                    FONT_CHAR_MULTI, FONT_CHAR_MULTI_OVERFLOW};
const std::vector<int> g_font_size = {16, 18, 22, 24, 32, 48, 64, 96};
std::mutex g_font_mutex_;

uint16_t FontColorValue(uint32_t color, int pixel) {
  if (color >= kOsdFontColorCount || pixel < 0 || pixel > 3) return 0;
  return kColorValues[color][pixel];
}

// ---- FreeType layer ----

int ftSetFontSize(int size) {
  if (size <= 0) {
    FT_PRINT("invalide paragma!");
    return 0;
  }
  if (g_ft_face == nullptr) {
    FT_PRINT("uninited!");
    return 0;
  }
  if (size == g_ft_pixel_size) return 1;
  g_ft_pixel_size = size;
  if (FT_Set_Pixel_Sizes(g_ft_face, static_cast<FT_UInt>(size), static_cast<FT_UInt>(size)) != 0) {
    FT_PRINT("Failed init font size [%d %d]", size, size);
    g_ft_pixel_size = 0;
    return 0;
  }
  return 1;
}

int ftInit(const char* font_path) {
  if (font_path == nullptr) {
    FT_PRINT("invalid param!");
    return 0;
  }
  if (g_ft_inited) {
    FT_PRINT("FT library has been initialized");
    return 1;
  }
  // A layer without a face would render every text empty; the caller hears of it instead.
  if (FT_Init_FreeType(&g_ft_library) != 0) {
    FT_PRINT("Failed to intialize freetype library");
    g_ft_library = nullptr;
    return 0;
  }
  if (FT_New_Face(g_ft_library, font_path, 0, &g_ft_face) != 0) {
    FT_PRINT("Failed to load font %s", font_path);
    g_ft_face = nullptr;
    ftFree();
    return 0;
  }
  FT_Error err = FT_Select_Charmap(g_ft_face, FT_ENCODING_UNICODE);
  if (err != 0) {
    FT_PRINT("Invalid charmap [%d]", err);
    ftFree();
    return 0;
  }
  g_ft_pixel_size = 0;
  if (ftSetFontSize(16) != 1) {
    FT_PRINT("Failed init font size [16 16]");
    ftFree();
    return 0;
  }
  g_ft_inited = true;
  return 1;
}

void ftFree() {
  g_ft_inited = false;
  if (g_ft_face != nullptr) FT_Done_Face(g_ft_face);
  if (g_ft_library != nullptr) FT_Done_FreeType(g_ft_library);
  g_ft_face = nullptr;
  g_ft_library = nullptr;
  g_ft_pixel_size = 0;
}

int ftGetCharBitMap(int font_size, int outline, uint32_t code, FONT_DATA_BUFFER* buf) {
  if (g_ft_face == nullptr || g_ft_library == nullptr || buf == nullptr) {
    FT_PRINT("error ft_face or ftlibrary");
    return -1;
  }
  *buf = FONT_DATA_BUFFER();
  if (ftSetFontSize(font_size) != 1) FT_PRINT("ft set font size to %d  failed\n", font_size);
  const FT_UInt index = FT_Get_Char_Index(g_ft_face, code);
  const FT_Error err = FT_Load_Glyph(g_ft_face, index, FT_LOAD_RENDER);
  if (err != 0) {
    FT_PRINT("Init FT_Load_Glyph error %04x, error code 0x%X", code, static_cast<unsigned>(err));
    return -1;
  }
  const FT_GlyphSlot slot = g_ft_face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return -1;

  const int k = std::max(outline, 0);
  int advance = static_cast<int>(slot->advance.x >> 6);
  if (code == 32 && (bm.rows == 0 || bm.width == 0)) advance /= 2;
  const int width = 2 * k + advance;
  const int pitch = (width + 3) / 4 * 4;
  const int height = static_cast<int>(g_ft_face->size->metrics.height >> 6);
  const int d = static_cast<int>(g_ft_face->size->metrics.ascender >> 6) - slot->bitmap_top;
  const int left = slot->bitmap_left;
  if (width <= 0 || height <= 0 || static_cast<size_t>(pitch) * height > kFontWorkAreaBytes)
    return -1;

  std::memset(g_work_area, 0, kFontWorkAreaBytes);
  auto at = [&](int r, int c) -> uint8_t& { return g_work_area[r * pitch + c]; };
  const int rows = static_cast<int>(bm.rows);
  const int cols = static_cast<int>(bm.width);
  // The outline is the glyph dilated by k pixels; the body is then drawn k pixels in.
  for (int i = 0; i < rows; ++i) {
    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(i) * bm.pitch;
    for (int j = 0; j < cols; ++j) {
      if (src[j] == 0) continue;
      for (int r = d + i; r <= d + i + 2 * k; ++r) {
        if (r < 0 || r >= height) continue;
        for (int c = left + j; c <= left + j + 2 * k; ++c)
          if (c >= 0 && c < width) at(r, c) = 1;
      }
    }
  }
  for (int i = 0; i < rows && d + k + i < height; ++i) {
    const int r = k + d + i;
    if (r < 0) continue;
    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(i) * bm.pitch;
    for (int j = 0; j < cols; ++j) {
      const int c = k + left + j;
      if (src[j] == 0 || c < 0 || c >= width) continue;
      at(r, c) = src[j] <= 112 ? 2 : 3;
    }
  }
  buf->width = width;
  buf->height = height;
  buf->pitch = pitch;
  buf->bitmap.assign(static_cast<size_t>(pitch / 4) * height, 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      buf->bitmap[static_cast<size_t>(r) * (pitch / 4) + c / 4] |=
          static_cast<uint8_t>(at(r, c) << ((c % 4) * 2));
  return 0;
}

// ---- UTF-8 ----

int GetUTF8_Bytes(const unsigned char* p) {
  const unsigned char b = *p;
  if (b < 0x80) return 1;
  if (b < 0xC0) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  if (b == 0xFC || b == 0xFD) return 6;
  return 5;
}

int ToUnicodeKey(const unsigned char* bytes, int len, uint32_t* code) {
  if (bytes == nullptr || len <= 0 || code == nullptr) return -1;
  const int n = GetUTF8_Bytes(bytes);
  if (n == 0) {
    std::printf("Get UTF-8 string length failed, zero bytes...input len %d, content %.*s\n", len,
                len, reinterpret_cast<const char*>(bytes));
    return -1;
  }
  if (len < n) {
    std::printf("The length is %d, which is less then UTF-8 BYTEs %d\n", len, n);
    return -1;
  }
  static const int kLeadBits[7] = {0, 7, 5, 4, 3, 2, 1};
  uint32_t value = bytes[0] & ((1u << kLeadBits[n]) - 1);
  for (int i = 1; i < n; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) {
      std::printf("invalid utf-8 string, %d bytes ", n);
      return 0;
    }
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  *code = value;
  return n;
}

// ---- caches ----

FontData::FontData(int font_size, int capacity, const std::string& prefill, int mode)
    : font_size_(font_size), outline_(font_size / 16), mode_(mode) {
  if (font_size <= 0 || capacity <= 0) return;
  capacity_ = capacity;
  slots_.resize(static_cast<size_t>(capacity));
  codes_.assign(static_cast<size_t>(capacity), 0);
  const auto* p = reinterpret_cast<const unsigned char*>(prefill.data());
  int left = static_cast<int>(prefill.size());
  while (left > 0 && used_ < capacity_) {
    uint32_t code = p[0];
    int n = 1;
    if (p[0] > 128) {
      n = ToUnicodeKey(p, left, &code);
      if (n <= 0) break;
    }
    ftGetCharBitMap(font_size_, outline_, code, &slots_[used_]);
    codes_[used_++] = code;
    p += n;
    left -= n;
  }
}

FONT_DATA_BUFFER* FontData::FontData_GetCacheBmp(uint32_t code) {
  if (capacity_ <= 0) return nullptr;
  for (int i = 0; i < used_; ++i)
    if (codes_[i] == code) return &slots_[i];
  int slot;
  if (used_ < capacity_) {
    slot = used_++;
  } else if (mode_ == 1) {
    slot = next_replace_;
    next_replace_ = (next_replace_ + 1) % capacity_;
  } else {
    return nullptr;
  }
  ftGetCharBitMap(font_size_, outline_, code, &slots_[slot]);
  codes_[slot] = code;
  return &slots_[slot];
}

size_t FontData::GetUsedMemorySize() const {
  size_t total = static_cast<size_t>(capacity_) * kFontSlotOverheadBytes;
  for (int i = 0; i < used_; ++i)
    if (!slots_[i].bitmap.empty())
      total += static_cast<size_t>(slots_[i].height) * slots_[i].pitch / 4;
  return total;
}

QvCharTable* QvCharTab_Create(int max_font_size) {
  auto* tab = new QvCharTable();
  for (int size : g_font_size) {
    if (size > max_font_size) continue;
    for (const CacheClass& cls : kCacheClasses)
      tab->caches[size][cls.type] = new FontData(size, cls.capacity, cls.prefill, cls.mode);
  }
  return tab;
}

void QvCharTab_Destroy(QvCharTable* tab) {
  if (tab == nullptr) return;
  for (auto& by_size : tab->caches)
    for (auto& by_class : by_size.second) delete by_class.second;
  delete tab;
}

size_t QvCharTab_GetUsedMemorySize(QvCharTable* tab) {
  if (tab == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_font_mutex_);
  size_t total = 0;
  for (auto& by_size : tab->caches)
    for (auto& by_class : by_size.second) total += by_class.second->GetUsedMemorySize();
  return total;
}

std::vector<int> QvGetAllFontSize() { return g_font_size; }

FONT_DATA_BUFFER* Font_GetCacheBmp(QvCharTable* tab, uint32_t code, int font_size) {
  if (tab == nullptr) return nullptr;
  auto by_size = tab->caches.find(font_size);
  if (by_size == tab->caches.end()) {
    std::printf("not found font size: %d\n", font_size);
    return nullptr;
  }
  const bool multi = code > 128;
  auto& classes = by_size->second;
  FONT_DATA_BUFFER* cell =
      classes[multi ? FONT_CHAR_MULTI : FONT_CHAR_SINGLE]->FontData_GetCacheBmp(code);
  if (cell == nullptr)
    cell = classes[multi ? FONT_CHAR_MULTI_OVERFLOW : FONT_CHAR_SINGLE_OVERFLOW]
               ->FontData_GetCacheBmp(code);
  return cell;
}

namespace {

// Walks the characters of `text`; false on bad UTF-8 (message printed).
template <class Fn>
bool ForEachChar(const char* text, Fn&& fn) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int left = static_cast<int>(std::strlen(text));
  while (left > 0) {
    uint32_t code = 0;
    const int n = ToUnicodeKey(p, left, &code);
    if (n <= 0) {
      FT_PRINT("Convert to Unicode Key Failed");
      return false;
    }
    if (!fn(code)) break;
    p += n;
    left -= n;
  }
  return true;
}

// Paints one line at canvas row `top`; the line ends at the first character that does not fit.
bool PaintLine(QvCharTable* tab, int font_size, const char* text, uint16_t* canvas, int pitch,
               int rows, int top, uint32_t color, int* line_height) {
  int x = 0;
  *line_height = 0;
  return ForEachChar(text, [&](uint32_t code) {
    const FONT_DATA_BUFFER* cell = Font_GetCacheBmp(tab, code, font_size);
    if (cell == nullptr || cell->bitmap.empty()) return true;
    if (x + cell->width > pitch) return false;
    *line_height = std::max(*line_height, cell->height);
    if (color < kOsdFontColorCount) {
      for (int r = 0; r < cell->height && top + r < rows; ++r) {
        if (top + r < 0) continue;
        uint16_t* dst = canvas + static_cast<size_t>(top + r) * pitch + x;
        for (int c = 0; c < cell->width; ++c) dst[c] = kColorValues[color][CellPixel(*cell, r, c)];
      }
    }
    x += cell->width;
    return true;
  });
}

}  // namespace

int QvCharTab_Get_Char_Width(QvCharTable* tab, int font_size, int /*spacing*/, const char* text,
                             int* width, int* height) {
  std::lock_guard<std::mutex> lock(g_font_mutex_);
  if (tab == nullptr || text == nullptr) {
    if (width) *width = 0;
    if (height) *height = 0;
    return -1;
  }
  int w = 0;
  int h = 0;
  const bool ok = ForEachChar(text, [&](uint32_t code) {
    const FONT_DATA_BUFFER* cell = Font_GetCacheBmp(tab, code, font_size);
    if (cell != nullptr && !cell->bitmap.empty()) {
      w += RoundUpEven(cell->width);
      h = std::max(h, RoundUpEven(cell->height));
    }
    return true;
  });
  if (!ok) return -1;
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

bool QvCharTab_GetBmp(QvCharTable* tab, int font_size, int /*spacing*/, const char* text,
                      uint16_t* canvas, int pitch, int rows, uint32_t color) {
  std::lock_guard<std::mutex> lock(g_font_mutex_);
  if (text == nullptr) {
    FT_PRINT("Invalid string, should not be NULL !!!");
    return false;
  }
  if (canvas == nullptr) {
    FT_PRINT("Invalid buffer, should not be NULL !!!");
    return false;
  }
  if (tab == nullptr || pitch <= 0 || rows <= 0) return false;
  int line_height = 0;
  return PaintLine(tab, font_size, text, canvas, pitch, rows, 0, color, &line_height);
}

bool QvCharTab_GetMultiBmp(QvCharTable* tab, const std::vector<int>& sizes, int /*spacing*/,
                           const std::vector<std::string>& lines,
                           const std::vector<uint32_t>& colors, int line_count,
                           uint16_t* canvas, int pitch, int rows) {
  std::lock_guard<std::mutex> lock(g_font_mutex_);
  if (tab == nullptr || canvas == nullptr || pitch <= 0 || rows <= 0) return false;
  const int n = std::min<int>(line_count, static_cast<int>(std::min(
                                              {sizes.size(), lines.size(), colors.size()})));
  int top = 0;
  for (int i = 0; i < n && top < rows; ++i) {
    int line_height = 0;
    PaintLine(tab, sizes[i], lines[i].c_str(), canvas, pitch, rows, top, colors[i], &line_height);
    top += line_height;
  }
  return true;
}

bool QvCharTab_GetBmp_YUV(QvCharTable* tab, int font_size, int /*spacing*/, const char* text,
                          uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int pitch,
                          int rows, int luma_offset, int chroma_offset, uint8_t y, uint8_t u,
                          uint8_t v) {
  if (tab == nullptr) {
    FT_PRINT("tab should not be NULL !!!");
    return false;
  }
  if (text == nullptr) {
    FT_PRINT("Invalid string, should not be NULL !!!");
    return false;
  }
  if (y_plane == nullptr || u_plane == nullptr || v_plane == nullptr) {
    FT_PRINT("Invalid buffer, should not be NULL !!!");
    return false;
  }
  if (pitch <= 0 || rows <= 0 || luma_offset < 0 || chroma_offset < 0) return false;
  const size_t luma_bytes = static_cast<size_t>(pitch) * rows;
  const size_t chroma_bytes = luma_bytes / 4;
  int x = 0;
  return ForEachChar(text, [&](uint32_t code) {
    const FONT_DATA_BUFFER* cell = Font_GetCacheBmp(tab, code, font_size);
    if (cell == nullptr || cell->bitmap.empty()) return true;
    if (x + cell->width > pitch) return false;
    for (int r = 0; r < cell->height; ++r) {
      for (int c = 0; c < cell->width; ++c) {
        const size_t at = static_cast<size_t>(luma_offset) + static_cast<size_t>(r) * pitch + x + c;
        if (at >= luma_bytes) continue;
        const int px = CellPixel(*cell, r, c);
        if (px == 3) y_plane[at] = y;
        else if (px != 0) y_plane[at] = 0;
      }
      if (r % 2 != 0) continue;
      for (int g = 0; g * 4 < cell->width; ++g) {
        if (CellPixel(*cell, r, g * 4) != 3) continue;
        const size_t at = static_cast<size_t>(chroma_offset) +
                          static_cast<size_t>(r / 2) * (pitch / 2) + 2 * g + x / 4 * 2;
        for (size_t k = 0; k < 2; ++k) {
          if (at + k >= chroma_bytes) continue;
          u_plane[at + k] = u;
          v_plane[at + k] = v;
        }
      }
    }
    x += cell->width / 2 * 2;
    return true;
  });
}

}  // namespace SAL
