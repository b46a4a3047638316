// Text conversion between GB2312 (two bytes per Chinese character) and UTF-8, for hosts that
// hand plate texts on in GB2312.
#pragma once

#include <string>

extern "C" {
// Converts srcLen bytes of GB2312 into dst (dstSize bytes, at least 1). The output always ends
// with a zero byte; the result is the number of bytes written before it. Conversion stops at
// the first character that does not fit. A pair without a mapping becomes "?".
__attribute__((visibility("default"))) int RGN_Gb2312_To_UTF8(unsigned char* dst, int dstSize,
                                                              const unsigned char* src, int srcLen);
// The other direction, with the same conventions. Malformed UTF-8 (each bad byte) and
// characters that GB2312 lacks become "?".
__attribute__((visibility("default"))) int RGN_UTF8_To_Gb2312(unsigned char* dst, int dstSize,
                                                              const unsigned char* src, int srcLen);
}

// String forms of the two converters; always true.
bool Gb2312ToUtf8(std::string& out, const std::string& in);
bool Utf8ToGb2312(std::string& out, const std::string& in);
// True when every non-ASCII character of s is a well-formed sequence of three to six bytes
// (two-byte characters are not accepted).
bool IsUtf8String(const std::string& s);

namespace qvas {
// Code point of a GB2312 pair; 0xFFFD for an unassigned position, 0 when the pair is out of
// the table.
unsigned Gb2312CodePoint(unsigned char first, unsigned char second);
}  // namespace qvas
