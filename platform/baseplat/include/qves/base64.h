// Base64 (RFC 4648 standard alphabet) with selectable decoding strictness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qves {

class Base64 {
 public:
  // Decoding flags: one choice from each group, OR-ed together.
  enum DecodeFlags {
    // What to do with characters outside the alphabet.
    DO_PARSE_STRICT = 1,  // they end the data (see the TERM group)
    DO_PARSE_WHITE = 2,   // white space is skipped, anything else ends the data
    DO_PARSE_ANY = 3,     // they are skipped
    DO_PARSE_MASK = 3,
    // Padding of the last group with '='.
    DO_PAD_YES = 4,  // required
    DO_PAD_ANY = 8,  // optional
    DO_PAD_NO = 12,  // not allowed
    DO_PAD_MASK = 12,
    // Where the data may end.
    DO_TERM_BUFFER = 16,  // only at the end of the input: all of it must be Base64
    DO_TERM_CHAR = 32,    // at the first character that cannot continue it; the rest is ignored
    DO_TERM_ANY = 48,
    DO_TERM_MASK = 48,
    // Common sets: 21 accepts only a complete, padded, clean text; 43 takes what it can.
    DO_STRICT = DO_PARSE_STRICT | DO_PAD_YES | DO_TERM_BUFFER,
    DO_LAX = DO_PARSE_ANY | DO_PAD_ANY | DO_TERM_CHAR,
    DO_WHITE = DO_PARSE_WHITE | DO_PAD_ANY | DO_TERM_BUFFER,
  };

  // Appends nothing: `result` is replaced by the padded Base64 text of the bytes.
  static void EncodeFromArray(const void* data, size_t len, std::string* result);

  // Decodes `len` characters. On success `result` holds the bytes and the result is true; on
  // failure `result` is empty. `data_used` (may be null) receives the number of characters read.
  static bool DecodeFromArray(const char* data, size_t len, int flags, std::string* result,
                              size_t* data_used = nullptr);
  static bool DecodeFromArray(const char* data, size_t len, int flags,
                              std::vector<uint8_t>* result, size_t* data_used = nullptr);
  static bool DecodeFromArray(const char* data, size_t len, int flags, std::vector<char>* result,
                              size_t* data_used = nullptr);

  // Whole-string forms. Decode gives an empty string when the text does not decode.
  static std::string Encode(const std::string& data);
  static std::string Decode(const std::string& text, int flags = DO_WHITE);
};

}  // namespace qves
