// String helpers.
#pragma once

#include <cstddef>
#include <string>

namespace qves {

class XStrUtil {
 public:
  // Percent-encodes `in` (RFC 3986: letters, digits and "-._~" stay, every other byte becomes
  // %XX with upper-case digits) into `out`, which is zero-filled first and always terminated.
  // Returns the length written, or -1 when the result does not fit in out_size - 1 characters
  // (`out` then holds the part that fits, never half an escape).
  static int url_encode(char* out, size_t out_size, const char* in, size_t in_len);
  static std::string url_encode(const std::string& in);
  // Decodes "%XX" (either case) and "+" (a blank). A "%" not followed by two hex digits is
  // copied. Same output rules as url_encode.
  static int url_decode(char* out, size_t out_size, const char* in, size_t in_len);
  static std::string url_decode(const std::string& in);

  // Bounded copy of a zero-terminated text: copies at most size - 1 bytes of `src` (stopping at
  // its zero byte) and always terminates `dst`. Returns the number of bytes copied. Nothing is
  // written when size is 0.
  static size_t safe_memcpy(char* dst, const char* src, size_t size);

  // `len` characters from [A-Za-z0-9], drawn from the system's random source.
  static std::string random_string(size_t len);
};

}  // namespace qves
