// Text <-> JSON helpers used by every program of the camera.
//
// They live in namespace Json next to the JSON library itself so that callers
// write Json::String2Json(...) / Json::toSimpleString(...) everywhere.
#pragma once

#include <cstddef>
#include <string>

#include <json/value.h>

namespace Json {

// Parses the whole text (comments allowed). True only when the text parses and
// the result is an object or an array; `out` keeps whatever the reader produced.
bool String2Json(const std::string& text, Value& out);
bool String2Json(const char* data, std::size_t len, Value& out);

// Same parse, but only an object counts as success (an array gives false).
// The recognition library uses this form.
bool String2JsonObject(const std::string& text, Value& out);
bool String2JsonObject(const char* data, std::size_t len, Value& out);

// Replaces `out` with the compact one-line text of `value` (members by name,
// trailing line feed; strings are written as their bytes, not \u escapes).
// Always true.
bool Json2String(const Value& value, std::string& out);

// The compact one-line text of `value`, ending in a line feed.
std::string toSimpleString(const Value& value);

}  // namespace Json
