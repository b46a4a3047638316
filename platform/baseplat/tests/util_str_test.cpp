// XStrUtil: URL coding, bounded copy and random strings.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "qves/xstr.h"
#include "util_test_support.h"

using qves::XStrUtil;

TEST(XStrUtil, UrlEncodeTable) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b+c/=", "a%20b%2Bc%2F%3D"},
      {"thcxhlUFcmTii8C2+zeMjvFGvgA=", "thcxhlUFcmTii8C2%2BzeMjvFGvgA%3D"},
      {"\xE4\xBA\xAC", "%E4%BA%AC"},
      {std::string("\0\xFF", 2), "%00%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XStrUtil::url_encode(c.in), c.out);
    char buf[128];
    EXPECT_EQ(XStrUtil::url_encode(buf, sizeof(buf), c.in.data(), c.in.size()),
              static_cast<int>(c.out.size()));
    EXPECT_EQ(std::string(buf), c.out);
    EXPECT_EQ(XStrUtil::url_decode(c.out), c.in);
  }
}

TEST(XStrUtil, UrlEncodeMatchesPythonQuoteOnRandomBytes) {
  std::mt19937 gen(3);
  std::string data(300, '\0');
  for (auto& c : data) c = static_cast<char>(gen() & 0xFF);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("d"), data);
  int st = -1;
  const std::string expected = testsupport::RunTool(
      {"/usr/bin/python3", "-c",
       "import sys,urllib.parse;sys.stdout.write(urllib.parse.quote(open(sys.argv[1],'rb').read(),"
       "safe='-_.~'))",
       dir.file("d")},
      &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(XStrUtil::url_encode(data), expected);
}

TEST(XStrUtil, UrlCodingNeverOverrunsTheBuffer) {
  char buf[8];
  memset(buf, 'Z', sizeof(buf));
  // "a b c" needs 9 characters: only "a%20b" fits in 6 - 1, never half of "%20".
  EXPECT_EQ(XStrUtil::url_encode(buf, 6, "a b c", 5), -1);
  EXPECT_STREQ(buf, "a%20b");
  EXPECT_EQ(buf[6], 'Z');
  EXPECT_EQ(XStrUtil::url_encode(buf, 0, "a", 1), -1);
  EXPECT_EQ(XStrUtil::url_encode(nullptr, 8, "a", 1), -1);
  EXPECT_EQ(XStrUtil::url_decode(buf, 3, "abcdef", 6), -1);
  EXPECT_STREQ(buf, "ab");
}

TEST(XStrUtil, UrlDecodeTable) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a%20b+c", "a b c"}, {"%2f%2F", "//"}, {"100%", "100%"},
      {"%zz", "%zz"},       {"%4", "%4"},     {"%E4%BA%AC", "\xE4\xBA\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(XStrUtil::url_decode(c.in), c.out) << c.in;
}

TEST(XStrUtil, SafeMemcpyTable) {
  const char* key = "0123456789ABCDEFGH";
  const struct {
    const char* src;
    size_t size;
    const char* expect;
  } cases[] = {
      {key, 17, "0123456789ABCDEF"}, {key, 16, "0123456789ABCDE"}, {"short", 16, "short"},
      {key, 1, ""},                  {nullptr, 8, ""},
  };
  for (const auto& c : cases) {
    char dst[32];
    memset(dst, 'Z', sizeof(dst));
    const size_t n = XStrUtil::safe_memcpy(dst, c.src, c.size);
    EXPECT_STREQ(dst, c.expect);
    EXPECT_EQ(n, strlen(c.expect));
    EXPECT_EQ(dst[c.size], 'Z') << "wrote past " << c.size;
  }
  char one = 'Z';
  EXPECT_EQ(XStrUtil::safe_memcpy(&one, key, 0), 0u);
  EXPECT_EQ(one, 'Z');
}

TEST(XStrUtil, RandomStringIsAlphanumericAndVaries) {
  const std::string a = XStrUtil::random_string(16);
  const std::string b = XStrUtil::random_string(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  const std::string big = XStrUtil::random_string(20000);
  ASSERT_EQ(big.size(), 20000u);
  std::set<char> seen(big.begin(), big.end());
  EXPECT_EQ(seen.size(), 62u);  // every letter and digit turns up
  for (char c : seen) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_EQ(XStrUtil::random_string(0), "");
}
