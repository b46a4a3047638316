// The product's factory password and key: read from the setting file, built-in values otherwise.
#include <gtest/gtest.h>

#include "account_test_support.h"
#include "userauth/user_account.h"

namespace {

using userauth::FactorySettings;
using userauth::UserAccount;

TEST(FactorySettings, BuiltInValues) {
  FactorySettings f;
  EXPECT_EQ("tovek", f.default_password);
  EXPECT_EQ("plurn4k9", f.encrypt_key);
  EXPECT_STREQ("/mnt/app/exec/account_factory.json", FactorySettings::kFactoryFile);
}

TEST(FactorySettings, FileOverridesWhatItGivesWell) {
  accttest::TempDir dir;
  const std::string path = dir.path() + "/account_factory.json";
  struct Case {
    const char* content;  // null: no file
    const char* password;
    const char* key;
  } cases[] = {
      {nullptr, "tovek", "plurn4k9"},
      {R"({"default_password":"p4ss","encrypt_key":"k3y"})", "p4ss", "k3y"},
      {R"({"default_password":"p4ss"})", "p4ss", "plurn4k9"},
      {R"({"encrypt_key":"fifteen-chars!!"})", "tovek", "fifteen-chars!!"},
      {R"({"encrypt_key":"sixteen-chars!!!"})", "tovek", "plurn4k9"},
      {R"({"default_password":"","encrypt_key":""})", "tovek", "plurn4k9"},
      {R"({"default_password":12,"encrypt_key":["x"]})", "tovek", "plurn4k9"},
      {"not json", "tovek", "plurn4k9"},
      {"[\"p4ss\"]", "tovek", "plurn4k9"},
      {"", "tovek", "plurn4k9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    ::unlink(path.c_str());
    if (c.content) accttest::WriteFile(path, c.content);
    FactorySettings f = FactorySettings::Load(path);
    EXPECT_EQ(c.password, f.default_password);
    EXPECT_EQ(c.key, f.encrypt_key);
  }
}

// The factory values are those of the default account and the initial key.
TEST(FactorySettings, UsedByTheDefaultAccountAndKey) {
  FactorySettings f;
  f.default_password = "p4ss";
  f.encrypt_key = "k3y";
  UserAccount acc(nullptr, f);
  ASSERT_EQ(200, acc.Init());
  EXPECT_EQ(200, acc.CheckAccount("admin", "p4ss", 0));
  EXPECT_EQ(801, acc.CheckAccount("admin", "tovek", 0));
  std::string cipher;
  ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo("admin:p4ss", "k3y", cipher));
  EXPECT_EQ(200, acc.CheckAccount(cipher));
  ASSERT_EQ(1, acc.EncryptAesB64UserInfo("admin:p4ss", cipher));
  std::string plain;
  ASSERT_EQ(1, UserAccount::DecryptAesB64UserInfo(cipher, "k3y", plain));
  EXPECT_EQ("admin:p4ss", plain);
}

}  // namespace
