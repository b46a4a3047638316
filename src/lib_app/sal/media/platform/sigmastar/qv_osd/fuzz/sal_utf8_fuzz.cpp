// UTF-8 texts of OSDs come from the bus: decode, measure, paint and split them into lines as the regions do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qv_font/qv_font.h"
#include "qv_region/qv_region.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No face is loaded: every cell stays empty, which is what the cache does with unknown glyphs.
  static SAL::QvCharTable* tab = SAL::QvCharTab_Create(16);
  int left = static_cast<int>(size);
  const uint8_t* p = data;
  while (left > 0) {
    uint32_t code = 0;
    const int n = SAL::ToUnicodeKey(p, left, &code);
    if (n <= 0) break;
    p += n;
    left -= n;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  int w = 0, h = 0;
  SAL::QvCharTab_Get_Char_Width(tab, 16, 1, text.c_str(), &w, &h);
  std::vector<uint16_t> canvas(64 * 8);
  SAL::QvCharTab_GetBmp(tab, 16, 1, text.c_str(), canvas.data(), 64, 8, 1);
  std::vector<std::string> lines;
  int width = 0, height = 0;
  SAL::MultiLinesTextParse(size % 2 == 0, 0, 64, tab, 16, 1, text, lines, width, height);
  return 0;
}
