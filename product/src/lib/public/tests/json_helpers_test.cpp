#include "json_helpers.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    bool anyRoot;     // String2Json
    bool objectRoot;  // String2JsonObject (recognition library's form)
};

const ParseCase kParseCases[] = {
    {"array", "[1,2]", true, false},
    {"empty_object", "{}", true, true},
    {"object", "{\"a\":{\"b\":[1,2,3]}}", true, true},
    {"bare_number", "42", false, false},
    {"bare_string", "\"plate\"", false, false},
    {"bare_true", "true", false, false},
    {"bare_null", "null", false, false},
    {"unfinished_object", "{\"a\":1", false, false},
    {"unfinished_array", "[1,2", false, false},
    {"empty_text", "", false, false},
    {"blank_text", "  \n ", false, false},
    {"garbage", "plate=1", false, false},
    {"comment_before_member", "{ // the id\n \"id\": 7 }", true, true},
    {"block_comment_before_member", "{ /* the id */ \"id\": 7 }", true, true},
    {"comment_before_root", "// head\n{\"id\":7}", true, true},
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class String2JsonTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(String2JsonTest, ResultByRootKind) {
    const ParseCase& c = GetParam();
    Json::Value v;
    EXPECT_EQ(Json::String2Json(std::string(c.text), v), c.anyRoot);
    Json::Value w;
    EXPECT_EQ(Json::String2JsonObject(std::string(c.text), w), c.objectRoot);
}

INSTANTIATE_TEST_SUITE_P(Cases, String2JsonTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(String2Json, CommentedMembersKeepTheirValues) {
    Json::Value v;
    ASSERT_TRUE(Json::String2Json("{\n  // gate\n  \"open\": 1, /* who */ \"dev\": \"lane-1\"\n}", v));
    EXPECT_EQ(v["open"].asInt(), 1);
    EXPECT_EQ(v["dev"].asString(), "lane-1");
}

TEST(String2Json, PointerAndLengthFormReadsOnlyTheGivenBytes) {
    // The record packer places JSON right after binary data, without a NUL.
    const std::string buf = "{\"a\":1}{\"b\":";
    Json::Value v;
    ASSERT_TRUE(Json::String2Json(buf.data(), 7, v));
    EXPECT_EQ(v["a"].asInt(), 1);
    EXPECT_FALSE(Json::String2Json(buf.data(), 5, v));
    EXPECT_FALSE(Json::String2Json(nullptr, 0, v));
}

TEST(String2Json, DeeplyNestedTextIsRefusedNotThrown) {
    // A peer's packed record can carry any text; nesting past the reader's
    // limit must come back as a parse failure.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    Json::Value v;
    EXPECT_FALSE(Json::String2Json(deep, v));
    EXPECT_FALSE(Json::String2JsonObject("{\"a\":" + deep + "}", v));
}

TEST(String2Json, ParsedTextKeepsNonAsciiStrings) {
    Json::Value v;
    ASSERT_TRUE(Json::String2Json("{\"license\":\"京A12345\"}", v));
    EXPECT_EQ(v["license"].asString(), "京A12345");
}

TEST(CompactText, EmptyObjectIsBracesAndLineFeed) {
    EXPECT_EQ(Json::toSimpleString(Json::Value(Json::objectValue)), "{}\n");
    EXPECT_EQ(Json::toSimpleString(Json::Value(Json::arrayValue)), "[]\n");
}

TEST(CompactText, MembersAreWrittenByName) {
    Json::Value v(Json::objectValue);
    v["b"] = 1;
    v["a"] = 2;
    v["c"]["z"] = "x";
    v["c"]["y"] = Json::Value(Json::arrayValue);
    v["c"]["y"].append(true);
    v["c"]["y"].append(Json::Value());
    EXPECT_EQ(Json::toSimpleString(v), "{\"a\":2,\"b\":1,\"c\":{\"y\":[true,null],\"z\":\"x\"}}\n");
}

TEST(CompactText, Json2StringReplacesTheOutput) {
    Json::Value v(Json::objectValue);
    v["state"] = 200;
    std::string out = "left over from before";
    EXPECT_TRUE(Json::Json2String(v, out));
    EXPECT_EQ(out, "{\"state\":200}\n");
}

TEST(CompactText, TextBytesPassThroughUnchanged) {
    // UTF-8 stays readable, and GB2312 plate bytes ("\xBE\xA9" is the province
    // character of Beijing) are neither escaped nor replaced.
    Json::Value v(Json::objectValue);
    v["utf8"] = "出口";
    v["gb"] = "\xBE\xA9" "A12345";
    v["ctl"] = "a\tb\x01";
    const std::string text = Json::toSimpleString(v);
    EXPECT_EQ(text, "{\"ctl\":\"a\\tb\\u0001\",\"gb\":\"\xBE\xA9" "A12345\",\"utf8\":\"出口\"}\n");
    Json::Value back;
    ASSERT_TRUE(Json::String2Json(text, back));
    EXPECT_EQ(back["gb"].asString(), "\xBE\xA9" "A12345");
}

TEST(CompactText, ParsesBackToTheSameValue) {
    Json::Value v(Json::objectValue);
    v["license"] = "粤B·D1234";
    v["neg"] = -5;
    v["big"] = Json::UInt(4000000000u);
    v["list"].append("a\"b\\c\n");
    const std::string text = Json::toSimpleString(v);
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line only";
    Json::Value back;
    ASSERT_TRUE(Json::String2Json(text, back));
    EXPECT_EQ(back, v);
}

}  // namespace
