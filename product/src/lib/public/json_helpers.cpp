#include "json_helpers.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>

namespace Json {
namespace {

// Classic reader with comments collected; trailing text after the root value
// is tolerated the way that reader always did.
bool parseText(const char* data, std::size_t len, Value& out) {
    if (data == nullptr) {
        data = "";
        len = 0;
    }
    Reader reader;
    try {
        return reader.parse(data, data + len, out, true);
    } catch (const std::exception&) {
        // The reader throws on nesting deeper than its stack limit; the text
        // comes from another process, so that is bad input, not a crash.
        out = Value();
        return false;
    }
}

// Compact writer: one line, members by name, texts written as their bytes.
// (The library's FastWriter escapes every non-ASCII character and turns bytes
// that are not UTF-8, such as GB2312 plate texts, into wrong code points.)
const StreamWriterBuilder& compactBuilder() {
    static const StreamWriterBuilder builder = [] {
        StreamWriterBuilder b;
        b["indentation"] = "";
        b["commentStyle"] = "None";
        b["emitUTF8"] = true;
        return b;
    }();
    return builder;
}

}  // namespace

bool String2Json(const char* data, std::size_t len, Value& out) {
    if (!parseText(data, len, out)) {
        return false;
    }
    return out.isObject() || out.isArray();
}

bool String2Json(const std::string& text, Value& out) {
    return String2Json(text.data(), text.size(), out);
}

bool String2JsonObject(const char* data, std::size_t len, Value& out) {
    if (!parseText(data, len, out)) {
        return false;
    }
    return out.isObject();
}

bool String2JsonObject(const std::string& text, Value& out) {
    return String2JsonObject(text.data(), text.size(), out);
}

std::string toSimpleString(const Value& value) {
    std::string text = writeString(compactBuilder(), value);
    text += '\n';
    return text;
}

bool Json2String(const Value& value, std::string& out) {
    out = toSimpleString(value);
    return true;
}

}  // namespace Json
