// Weak stand-ins of the character system's two services (see plate_char_contract.h). Their
// character table is the 36 Latin digits and letters: code 0..9 the digits, 10..35 "A".."Z".
#include "track/lib/plate_char_contract.h"

#include <algorithm>
#include <cstring>
#include <string>

PlateLicense::PlateLicense() : nChar(0), score(255) {
  for (auto& c : chars) {
    c.code = kNoCharCode;
    std::memset(c.text, 0, sizeof(c.text));
    c.score = 255;
  }
  std::memset(text, 0, sizeof(text));
}

namespace {
constexpr int kStandInTableSize = 36;
constexpr int kMaxComparableCode = 37;
const char kStandInTable[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
}  // namespace

__attribute__((weak)) float GetCharDis(int code_a, int code_b) {
  if (code_a == code_b) return 1.0f;
  if (static_cast<unsigned>(code_a) > kMaxComparableCode || static_cast<unsigned>(code_b) > kMaxComparableCode)
    return 0.0f;
  return 0.0f;  // the stand-in table knows no near-alike characters
}

__attribute__((weak)) PlateLicense qvPlateLicense(const _CharacterCode* codes, int count) {
  PlateLicense out;
  const int n = std::min(std::max(count, 0), kPlateMaxChars);
  int kept = 0;
  int score = 127;
  std::string text;
  for (int i = 0; i < n && codes; ++i) {
    const int32_t code = codes[i].code;
    if (code == kUnknownCharCode || code < 0 || code >= kStandInTableSize) break;
    _CharacterCode& c = out.chars[kept++];
    c.code = code;
    c.text[0] = kStandInTable[code];
    c.text[1] = 0;
    c.score = codes[i].score;
    score = std::min<int>(score, codes[i].score);
    text += c.text;
  }
  out.nChar = kept;
  out.score = static_cast<uint8_t>(score);
  std::strncpy(out.text, text.c_str(), sizeof(out.text) - 1);
  return out;
}
