// What the tracking layer needs of the plate character system: the plate records it votes over
// and two services of the character table. The character system provides the real definitions;
// the tracking layer only carries weak stand-ins (plate_char_contract.cpp) so it links and can be
// tested on its own, and the character system's strong definitions replace them at link time.
#pragma once

#include <cstdint>

// One plate character, copied as a block.
struct _CharacterCode {
  int32_t code;    // character code of the character table; kNoCharCode = none
  char text[16];   // the character as text, zero-terminated
  uint8_t score;   // 255 = none
};

constexpr int32_t kNoCharCode = static_cast<int32_t>(0x80000000u);  // empty slot
constexpr int32_t kUnknownCharCode = -32768;                         // the table does not know it
constexpr int kPlateMaxChars = 16;
constexpr int kPlateTextBytes = 64;

// A plate reading, copied as a block between records.
struct PlateLicense {
  PlateLicense();
  int32_t nChar;                            // characters in use, 0..16
  uint8_t score;                            // smallest character score; 255 = none
  _CharacterCode chars[kPlateMaxChars];     // slots past nChar keep kNoCharCode
  char text[kPlateTextBytes];               // the plate text, zero-terminated
};

// Similarity 0..1 of two character codes: 1 equal, 0 when either (taken unsigned) is above 37.
float GetCharDis(int code_a, int code_b);

// A licence built from min(count, 16) codes: stops at the first kUnknownCharCode (or a code the
// table maps to it), texts and scores rebuilt from the table, licence score the smallest
// character score starting from 127.
PlateLicense qvPlateLicense(const _CharacterCode* codes, int count);
