// GB2312 (read and written as GBK, its superset) <-> UTF-8 conversions.
#pragma once

#include <cstddef>
#include <string>

namespace qves {

// Converts `in`; `out` is replaced. False (and `out` empty) when `in` is not valid text of the
// source encoding or a character has no form in the target encoding.
bool Gb2312ToUtf8(std::string& out, const std::string& in);
bool Utf8ToGb2312(std::string& out, const std::string& in);

// True for well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
// Plain ASCII and the empty text count as UTF-8.
bool IsUtf8String(const std::string& s);
bool IsUtf8String(const char* s, size_t len);

// Buffer forms: convert `src_len` bytes of `src` into `dst` of `dst_size` bytes, always ending
// `dst` with a zero byte (when dst_size > 0), and return the number of bytes written before it.
// Output that does not fit is cut at a character boundary; an incomplete character at the end of
// the input is dropped. -1 (and an empty `dst`) for invalid input or bad arguments.
int RGN_Gb2312_To_UTF8(char* dst, int dst_size, const char* src, int src_len);
int RGN_UTF8_To_Gb2312(char* dst, int dst_size, const char* src, int src_len);

// One two-byte GB2312 character (`gb[0]` >= 0x80) to its Unicode code point, written as two
// bytes, high byte first, into `unicode`. 0 on success, -1 when `gb` is not a valid character.
int GBcode_Unicode(unsigned char* unicode, const unsigned char* gb);

}  // namespace qves
