// A plate as the library's readers and trackers pass it around: up to 16 characters, each with
// its code, UTF-8 text and confidence.
#pragma once

#include <cstdint>

constexpr int kPlateMaxChars = 16;     // character slots of a plate
constexpr int kCharTextSize = 16;      // bytes of one character's text, with its zero
constexpr int kPlateTextSize = 64;     // bytes of a plate's text, with its zero
constexpr int32_t kCharCodeEmpty = INT32_MIN;   // a slot that holds no character
constexpr int32_t kCharCodeUnknown = -32768;    // what a failed lookup gives
constexpr uint8_t kConfidenceNone = 255;        // confidences are percent; 255 is none

struct _CharacterCode {
  int32_t code = kCharCodeEmpty;  // character code (-56..37), or one of the two markers above
  char text[kCharTextSize] = {};  // UTF-8, zero-terminated
  uint8_t confidence = kConfidenceNone;
};

struct PlateLicense {
  int32_t length = 0;                     // characters held, 0..16
  uint8_t confidence = kConfidenceNone;   // lowest character confidence
  _CharacterCode chars[kPlateMaxChars];   // in reading order
  char text[kPlateTextSize] = {};         // the characters' texts, concatenated
};
