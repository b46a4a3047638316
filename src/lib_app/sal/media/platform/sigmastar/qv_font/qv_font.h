// Glyph cache of the media layer: one TrueType face (FreeType), glyphs rendered once per font
// size into 2-bit cells with a dark outline, UTF-8 texts measured and painted into ARGB1555
// canvases. Process-wide: one face, one font lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace SAL {

// One rendered character. Pixel values (2 bits, first pixel in the lowest bits of a byte):
// 0 empty, 1 outline, 2 glyph edge, 3 glyph body.
struct FONT_DATA_BUFFER {
  std::vector<uint8_t> bitmap;  // pitch / 4 bytes per row; empty: the glyph did not render
  int32_t width = 0;            // pixels
  int32_t height = 0;           // pixels
  int32_t pitch = 0;            // pixels, width rounded up to a multiple of 4
};

// Text colours of the OSD texts.
enum OsdFontColor : uint32_t {
  OSD_FONT_WHITE = 0,
  OSD_FONT_RED = 1,
  OSD_FONT_BLUE = 2,
  OSD_FONT_GREEN = 3,
};
constexpr uint32_t kOsdFontColorCount = 4;

// Font size in pixels.
using OsdFontSize = uint32_t;

// Character classes of the caches.
enum FontCharType : uint32_t {
  FONT_CHAR_SINGLE = 0,           // codes up to 128, pre-filled
  FONT_CHAR_SINGLE_OVERFLOW = 1,  // further codes up to 128, last 10 kept
  FONT_CHAR_MULTI = 2,            // codes above 128, pre-filled with plate words
  FONT_CHAR_MULTI_OVERFLOW = 3,   // further codes above 128, last 10 kept
};
extern const std::vector<FontCharType> g_font_char_type;
extern const std::vector<int> g_font_size;  // every size a table may cache, ascending

// Bytes of the work area one cell is rendered in; a bigger cell does not render.
constexpr size_t kFontWorkAreaBytes = 20480;
// Fixed cost per slot counted by the memory figure.
constexpr size_t kFontSlotOverheadBytes = 22;

// One cache: one font size, one character class.
class FontData {
 public:
  // mode 0: stops growing when full; 1: when full, new characters replace slots in turn.
  // prefill: characters rendered at once (bytes up to 128 single, others UTF-8).
  FontData(int font_size, int capacity, const std::string& prefill, int mode);

  // The slot of `code`, rendered on first use; null when the cache is full (mode 0).
  FONT_DATA_BUFFER* FontData_GetCacheBmp(uint32_t code);
  size_t GetUsedMemorySize() const;
  int used() const { return used_; }

 private:
  std::vector<FONT_DATA_BUFFER> slots_;
  int capacity_ = 0;
  int font_size_ = 0;
  int outline_ = 0;
  std::vector<uint32_t> codes_;
  int mode_ = 0;
  int used_ = 0;
  int next_replace_ = 0;
};

// font size -> class -> cache.
struct QvCharTable {
  std::map<int, std::map<FontCharType, FontData*>> caches;
};

extern std::mutex g_font_mutex_;

// FreeType layer. ftInit: 1 when a face is ready (or was before), 0 on any failure (null
// path, library, missing or unreadable font, no Unicode charmap); nothing is kept on failure.
int ftInit(const char* font_path);
// 1 when the face has that pixel size, 0 on failure.
int ftSetFontSize(int size);
// Renders `code` into `buf` at `font_size` with an outline `outline` pixels wide: 0 or -1.
int ftGetCharBitMap(int font_size, int outline, uint32_t code, FONT_DATA_BUFFER* buf);
void ftFree();

// UTF-8. Bytes of the sequence that starts with *p (0 for a continuation byte).
int GetUTF8_Bytes(const unsigned char* p);
// Decodes one character from `len` bytes: bytes used (> 0), 0 for a bad continuation byte,
// -1 for no input, a short sequence or a continuation lead byte.
int ToUnicodeKey(const unsigned char* bytes, int len, uint32_t* code);

// Glyph table for the cached sizes up to max_font_size; pre-fills every cache.
QvCharTable* QvCharTab_Create(int max_font_size);
void QvCharTab_Destroy(QvCharTable* tab);
size_t QvCharTab_GetUsedMemorySize(QvCharTable* tab);
std::vector<int> QvGetAllFontSize();
// Cell of a character (rendered on first use); null for a size not cached or a full cache.
FONT_DATA_BUFFER* Font_GetCacheBmp(QvCharTable* tab, uint32_t code, int font_size);

// Measures a UTF-8 text: 0, or -1 (no table: outputs 0; bad UTF-8: outputs unwritten).
int QvCharTab_Get_Char_Width(QvCharTable* tab, int font_size, int spacing, const char* text,
                             int* width, int* height);
// Paints a text from the left of the canvas (16-bit pixels, pitch pixels a row, rows rows;
// nothing is written outside it). False on bad arguments or bad UTF-8.
bool QvCharTab_GetBmp(QvCharTable* tab, int font_size, int spacing, const char* text,
                      uint16_t* canvas, int pitch, int rows, uint32_t color);
// Paints line i with font size i and colour i, each line below the previous one.
bool QvCharTab_GetMultiBmp(QvCharTable* tab, const std::vector<int>& sizes, int spacing,
                           const std::vector<std::string>& lines,
                           const std::vector<uint32_t>& colors, int line_count,
                           uint16_t* canvas, int pitch, int rows);
// Paints a text straight into a planar YUV 4:2:0 picture of `rows` luma rows.
bool QvCharTab_GetBmp_YUV(QvCharTable* tab, int font_size, int spacing, const char* text,
                          uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int pitch,
                          int rows, int luma_offset, int chroma_offset, uint8_t y, uint8_t u,
                          uint8_t v);

// ARGB1555 value of a 2-bit cell value in a colour (0 for a colour above 3).
uint16_t FontColorValue(uint32_t color, int pixel);

}  // namespace SAL
