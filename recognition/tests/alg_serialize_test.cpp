// Packing JSON into the byte record and merging JSON documents.
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "sys/base/alg_json.h"
#include "sys/base/alg_trigger_req.h"

namespace {

using qvas::Serialize;

Json::Value J(const std::string& text) {
  Json::Value v;
  qvas::JsonParseText(text.data(), text.size(), v, nullptr);
  return v;
}

TEST(Serialize, Packing) {
  struct Case {
    const char* json;
    std::string bytes;
  } cases[] = {
      {"{\"a\":1,\"b\":true}", std::string("\0\0\0\1\1", 5)},
      {"[1.5]", std::string("\x3F\xF8\0\0\0\0\0\0", 8)},
      {"{\"b\":\"x\",\"a\":2}", std::string("\0\0\0\2x", 5) + std::string(255, '\0')},
      {"[-1]", std::string("\xFF\xFF\xFF\xFF", 4)},
      {"[null, false]", std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(Serialize::JsonToStruct(c.json, out)) << c.json;
    EXPECT_EQ(out, c.bytes) << c.json;
  }
  std::string out = "keep";
  EXPECT_FALSE(Serialize::JsonToStruct(Json::Value(), out));
  EXPECT_FALSE(Serialize::JsonToStruct("not json", out));
  EXPECT_FALSE(Serialize::JsonToStruct(static_cast<const char*>(nullptr), out));
  EXPECT_EQ(out, "keep");
  std::string s300;
  ASSERT_TRUE(Serialize::JsonToStruct(Json::Value(std::string(300, 'q')), s300));
  EXPECT_EQ(s300, std::string(256, 'q'));  // cut to 256, no terminating zero
}

TEST(Serialize, Merging) {
  const Json::Value two = J("[{\"id\":0},{\"id\":1,\"v\":1}]");
  struct Case {
    const char* src;
    const char* want;
  } cases[] = {
      {"[{\"id\":1,\"v\":5}]", "[{\"id\":0},{\"id\":1,\"v\":5}]"},
      {"[{\"id\":4}]", "[{\"id\":0},{\"id\":1,\"v\":1},{\"id\":4}]"},
      {"[{\"v\":9}]", "[{\"id\":0},{\"id\":1,\"v\":1}]"},
  };
  for (const Case& c : cases) {
    Json::Value dst = two;
    ASSERT_TRUE(Serialize::JsonToJson(J(c.src), dst, "")) << c.src;
    EXPECT_EQ(dst, J(c.want)) << c.src;
  }
  Json::Value dst = J("{\"a\":{\"b\":1,\"c\":2}}");
  ASSERT_TRUE(Serialize::JsonToJson("{\"a\":{\"b\":7},\"d\":3}", dst, ""));
  EXPECT_EQ(dst, J("{\"a\":{\"b\":7,\"c\":2},\"d\":3}"));
  EXPECT_FALSE(Serialize::JsonToJson(Json::Value(), dst, ""));
  EXPECT_FALSE(Serialize::JsonToJson("{", dst, ""));
}

}  // namespace
