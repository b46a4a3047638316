// The plate character system: one integer code per character a plate may hold (-56..37), the
// text of each, a look-alike table, and plates built from codes or from text.
#pragma once

#include <string>
#include <vector>

#include "perception/base/lib/qvpr_common/plate_license.h"

// Codes: -56..-32 special characters, -31..-1 province characters, 0..9 digits, 10..37 letters
// ("Ü" 35, "-" 36, "O" 34, "I" 37).
constexpr int kCharCodeMin = -56;
constexpr int kCharCodeMax = 37;
constexpr int kCharCodeEmptyMarker = -39;  // "空"
constexpr int kCharDisStride = 100;        // the look-alike table is indexed a * 100 + b
constexpr int kCharDisSize = 3838;

// Builds the system once; 1, also when it was built already.
int InitCharacterSystemDefault();
// Empties the text maps when built; the look-alike table stays.
void UInitCharacterSystemDefault();
// 1.0 for equal codes; for two codes 0..37 their look-alike score; otherwise 0.
float GetCharDis(int a, int b);
// Writes value for both orders of the two characters' codes; nothing when table is null or a
// text is unknown.
void SetCharDis(float* table, const char* a, const char* b, float value);

// Code to character; code -32768 when the code is unknown (the first form clears the record to
// zero, the second leaves the empty-slot state with the given confidence unset).
_CharacterCode qvCharType(int code);
_CharacterCode qvCharType(int code, char confidence);
// Text (at most 16 bytes) to character; code -32768 when it is too long or unknown.
_CharacterCode qvCharType(const std::string& text);
_CharacterCode qvCharType(const std::string& text, char confidence);

// Plate from count characters (at most 16) given by code and confidence; stops at the first
// unknown code. The accepted characters are written back with their texts.
PlateLicense qvPlateLicense(_CharacterCode* codes, int count);
// Plate from UTF-8 text; a character the system lacks fills its slot with code -32768.
PlateLicense qvPlateLicense(const std::string& text);
// As above, with a confidence in 0..1 per byte of text (read at each character's first byte).
PlateLicense qvPlateLicense(const std::string& text, const std::vector<float>& confidences);

void qvCharSetEmpty(_CharacterCode& c);
bool qvIsCharEmpty(const _CharacterCode& c);
bool IsProvinceHanzi(const _CharacterCode& c);  // -31..-1
bool IsNum(const _CharacterCode& c);            // 0..9
bool IsAlpha(const _CharacterCode& c);          // 10..37
bool IsAlphaAndNum(const _CharacterCode& c);    // 0..37
// True when text is a known character with the code of c.
bool IsEqual(const _CharacterCode& c, const std::string& text);

// Length in bytes of the UTF-8 character starting at s[i] (1 for a malformed byte).
size_t Utf8CharLength(const std::string& s, size_t i);
