#include "perception/base/lib/qvpr_common/gb2312_utf8.h"

#include <cstdint>

namespace {

constexpr int kRows = 81;
constexpr int kCols = 94;
constexpr int kSymbolRows = 9;           // first bytes 0xA1..0xA9
constexpr unsigned char kFirstHanzi = 0xB0;  // first byte of row kSymbolRows
constexpr unsigned kReplacement = 0xFFFD;    // unassigned GB2312 position
constexpr unsigned char kUnknown = '?';

const uint16_t kTable[kRows * kCols] = {
#include "perception/base/lib/qvpr_common/gb2312_table.inc"
};
static_assert(sizeof(kTable) == 15228, "81 rows of 94 16-bit code points");

int RowOf(unsigned char a) {
  if (a >= 0xA1 && a <= 0xA9) return a - 0xA1;
  if (a >= kFirstHanzi && a <= 0xF7) return kSymbolRows + (a - kFirstHanzi);
  return -1;
}

bool InTrail(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

int EncodeUtf8(unsigned cp, unsigned char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 3;
}

// Decodes one well-formed UTF-8 character at src[i]; returns its length, or 0 when the bytes
// there are not one (bad lead, missing or bad continuation, overlong, surrogate, > U+10FFFF).
int DecodeUtf8(const unsigned char* src, int len, int i, unsigned* cp) {
  const unsigned char a = src[i];
  int n;
  unsigned v, min;
  if (a < 0x80) {
    *cp = a;
    return 1;
  } else if (a >= 0xC2 && a <= 0xDF) {
    n = 2, v = a & 0x1F, min = 0x80;
  } else if (a >= 0xE0 && a <= 0xEF) {
    n = 3, v = a & 0x0F, min = 0x800;
  } else if (a >= 0xF0 && a <= 0xF4) {
    n = 4, v = a & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (len - i < n) return 0;
  for (int k = 1; k < n; ++k) {
    const unsigned char b = src[i + k];
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

}  // namespace

namespace qvas {
unsigned Gb2312CodePoint(unsigned char first, unsigned char second) {
  const int row = RowOf(first);
  if (row < 0 || !InTrail(second)) return 0;
  return kTable[row * kCols + (second - 0xA1)];
}
}  // namespace qvas

extern "C" int RGN_Gb2312_To_UTF8(unsigned char* dst, int dstSize, const unsigned char* src,
                                  int srcLen) {
  if (dst == nullptr || dstSize < 1) return 0;
  int i = 0, o = 0;
  while (src != nullptr && i < srcLen) {
    const unsigned char a = src[i];
    unsigned char buf[3];
    int n, used;
    if (a <= 0xA0) {
      buf[0] = a, n = 1, used = 1;
    } else {
      // A pair without a mapping, or a lead byte without its trail byte, reads as "?"; a trail
      // byte out of range is left for the next character so that ASCII after it survives.
      const bool pair = i + 1 < srcLen && InTrail(src[i + 1]);
      const unsigned cp = pair ? qvas::Gb2312CodePoint(a, src[i + 1]) : 0;
      used = pair ? 2 : 1;
      if (cp == 0 || cp == kReplacement) {
        buf[0] = kUnknown, n = 1;
      } else {
        n = EncodeUtf8(cp, buf);
      }
    }
    if (o + n > dstSize - 1) break;
    for (int k = 0; k < n; ++k) dst[o++] = buf[k];
    i += used;
  }
  dst[o] = 0;
  return o;
}

extern "C" int RGN_UTF8_To_Gb2312(unsigned char* dst, int dstSize, const unsigned char* src,
                                  int srcLen) {
  if (dst == nullptr || dstSize < 1) return 0;
  int i = 0, o = 0;
  while (src != nullptr && i < srcLen) {
    unsigned cp = 0;
    const int used = DecodeUtf8(src, srcLen, i, &cp);
    unsigned char buf[2] = {kUnknown, 0};
    int n = 1;
    if (used == 1) {
      buf[0] = static_cast<unsigned char>(cp);
    } else if (used > 1 && cp != kReplacement && cp <= 0xFFFF) {
      // First position that holds the code point; the table is small enough to scan.
      for (int k = 0; k < kRows * kCols; ++k) {
        if (kTable[k] != cp) continue;
        const int row = k / kCols;
        buf[0] = static_cast<unsigned char>(row < kSymbolRows ? 0xA1 + row : 0xA7 + row);
        buf[1] = static_cast<unsigned char>(0xA1 + k % kCols);
        n = 2;
        break;
      }
    }
    if (o + n > dstSize - 1) break;
    for (int k = 0; k < n; ++k) dst[o++] = buf[k];
    i += used > 0 ? used : 1;
  }
  dst[o] = 0;
  return o;
}

namespace {
// Converts into a buffer of its own first, so that in and out may be the same string. Twice the
// input plus three bytes holds any output of either direction and its zero.
template <typename Convert>
bool ConvertString(std::string& out, const std::string& in, Convert convert) {
  std::string buf(2 * in.size() + 3, '\0');
  const int n = convert(reinterpret_cast<unsigned char*>(&buf[0]), static_cast<int>(buf.size()),
                        reinterpret_cast<const unsigned char*>(in.data()),
                        static_cast<int>(in.size()));
  buf.resize(static_cast<size_t>(n));
  out.swap(buf);
  return true;
}
}  // namespace

bool Gb2312ToUtf8(std::string& out, const std::string& in) {
  return ConvertString(out, in, RGN_Gb2312_To_UTF8);
}

bool Utf8ToGb2312(std::string& out, const std::string& in) {
  return ConvertString(out, in, RGN_UTF8_To_Gb2312);
}

bool IsUtf8String(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char a = static_cast<unsigned char>(s[i]);
    size_t n;
    if (a < 0x80) {
      n = 1;
    } else if (a < 0xE0) {
      return false;  // continuation byte or lead of a two-byte character
    } else if (a < 0xF0) {
      n = 3;
    } else if (a < 0xF8) {
      n = 4;
    } else if (a < 0xFC) {
      n = 5;
    } else if (a < 0xFE) {
      n = 6;
    } else {
      return false;  // 0xFE and 0xFF lead nothing
    }
    if (n > s.size() - i) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}
