// Reading parameter documents that came from outside (the configuration store, bus commands):
// every accessor answers a default instead of throwing when a member is missing or of the
// wrong kind, and the text forms match what the rest of the system writes.
#pragma once

#include <string>

#include <json/value.h>

namespace qvas {

// Deepest nesting a parsed parameter text may have.
constexpr int kAlgJsonMaxDepth = 256;

// The member `name` of `v`, or null when `v` is not an object or has no such member.
const Json::Value& JsonMember(const Json::Value& v, const char* name);

// Integer value of `v`: numbers and booleans that fit a 32-bit int (fractions truncated);
// `def` for anything else (null, text, arrays, objects, numbers out of range).
int JsonInt(const Json::Value& v, int def);
// Whether JsonInt would convert `v` rather than answer its default.
bool JsonIsInt(const Json::Value& v);
// Boolean value of `v`: booleans and numbers (non-zero is true); `def` for anything else.
bool JsonBool(const Json::Value& v, bool def);
// Text of `v` when it is a string; `def` for anything else.
std::string JsonString(const Json::Value& v, const std::string& def);

// Compact one-line text with a final newline, byte for byte what the parameter store holds.
std::string JsonToCompactText(const Json::Value& v);
// Indented text for log lines.
std::string JsonToStyledText(const Json::Value& v);

// Parses `len` bytes (comments allowed, text after the first value ignored). False, with `out`
// null and `error` set (may be null), on malformed text or nesting deeper than kAlgJsonMaxDepth.
bool JsonParseText(const char* text, size_t len, Json::Value& out, std::string* error);

}  // namespace qvas
