// Run inside a device sandbox (scripts/devbox): the installed firmware tree is /mnt/app/exec and
// the store server listens on the camera's own 127.0.0.1:6102.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstdlib>

#include "account_test_support.h"
#include "json_helpers.h"
#include "userauth/user_account.h"

namespace {

using userauth::FactorySettings;
using userauth::UserAccount;

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DEVBOX") == nullptr) GTEST_SKIP() << "needs the device sandbox";
  }
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }
  // Puts `content` in place of the file at `target` for this test.
  void Overlay(const std::string& target, const std::string& content) {
    const std::string src = dir_.path() + "/overlay";
    accttest::WriteFile(src, content);
    ASSERT_EQ(0, ::mount(src.c_str(), target.c_str(), nullptr, MS_BIND, nullptr)) << target;
    mounts_.push_back(target);
  }
  accttest::TempDir dir_;
  std::vector<std::string> mounts_;
};

TEST_F(SandboxTest, FirmwareTreeCarriesTheFactorySettings) {
  std::string text = accttest::ReadFile(FactorySettings::kFactoryFile);
  Json::Value v;
  ASSERT_TRUE(Json::String2JsonObject(text, v)) << text;
  EXPECT_EQ("tovek", v["default_password"].asString());
  EXPECT_EQ("plurn4k9", v["encrypt_key"].asString());
}

// A product changes the file in its firmware image; the daemons pick it up, no rebuild.
TEST_F(SandboxTest, ChangedFactoryFileReachesTheAccountsAndTheStore) {
  Overlay(FactorySettings::kFactoryFile, R"({"default_password":"oem-pass","encrypt_key":"oem-key"})");
  accttest::StoreServer server(dir_.path());
  ASSERT_TRUE(server.Start(qves::SocketAddress("127.0.0.1", cache::kKvdbDefaultPort)));

  UserAccount acc(cache::KvdbClient::CreateKvdbClient("kvdb"));
  ASSERT_EQ(200, acc.Init());
  EXPECT_EQ(200, acc.CheckAccount("admin", "oem-pass", 0));
  EXPECT_EQ(801, acc.CheckAccount("admin", "tovek", 0));
  std::string cipher;
  ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo("admin:oem-pass", "oem-key", cipher));
  EXPECT_EQ(200, acc.CheckAccount(cipher));

  std::string text;
  ASSERT_TRUE(server.Client()->Get("accounts", text));
  Json::Value rec;
  ASSERT_TRUE(Json::String2JsonObject(text, rec));
  EXPECT_EQ("oem-pass", rec["admin"]["password"].asString());
  EXPECT_EQ("oem-key", rec["encrypt_key"].asString());
}

TEST_F(SandboxTest, MissingFactoryFileKeepsTheBuiltInValues) {
  // An empty firmware tree.
  ASSERT_EQ(0, ::mount("none", "/mnt/app/exec", "tmpfs", 0, nullptr));
  mounts_.push_back("/mnt/app/exec");
  UserAccount acc(nullptr);
  ASSERT_EQ(200, acc.Init());
  EXPECT_EQ(200, acc.CheckAccount("admin", "tovek", 0));
  std::string cipher;
  ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo("admin:tovek", "plurn4k9", cipher));
  EXPECT_EQ(200, acc.CheckAccount(cipher));
}

}  // namespace
