// Accounts against a real store server: the "accounts" record, account changes, the three login
// forms and key changes, with the result code of each refusal.
#include <gtest/gtest.h>

#include <json/value.h>

#include <openssl/evp.h>

#include "account_test_support.h"
#include "json_helpers.h"
#include "userauth/user_account.h"

namespace {

using userauth::FactorySettings;
using userauth::UserAccount;

Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(Json::String2Json(text, v)) << text;
  return v;
}

Json::Value Request(const std::string& text) { return Parse(text); }

class AccountStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(server_.Start());
    client_ = server_.Client();
    ASSERT_TRUE(client_);
  }

  // A fresh instance as another daemon would make it, on its own client.
  std::unique_ptr<UserAccount> Fresh() {
    std::unique_ptr<UserAccount> acc(new UserAccount(server_.Client(), FactorySettings()));
    EXPECT_EQ(200, acc->Init());
    return acc;
  }

  Json::Value Record() {
    std::string text;
    EXPECT_TRUE(client_->Get("accounts", text));
    return Parse(text);
  }

  Json::Value Accounts(UserAccount& acc) {
    Json::Value list(Json::arrayValue);
    EXPECT_EQ(200, acc.GetAccount(list));
    return list;
  }

  static std::string Md5Hex(const std::string& s) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(1, EVP_Digest(s.data(), s.size(), d, &len, EVP_md5(), nullptr));
    return accttest::Hex(std::string(reinterpret_cast<char*>(d), len));
  }

  accttest::TempDir dir_;
  accttest::StoreServer server_{dir_.path()};
  cache::KvdbClient::Ptr client_;
};

TEST_F(AccountStoreTest, EmptyStoreGetsTheDefaultRecordInCompactForm) {
  UserAccount acc(client_, FactorySettings());
  EXPECT_EQ(200, acc.Init());

  std::string text;
  ASSERT_TRUE(client_->Get("accounts", text));
  EXPECT_EQ(std::string::npos, text.find(' '));
  EXPECT_EQ(text.size() - 1, text.find('\n'));
  Json::Value rec = Parse(text);
  ASSERT_TRUE(rec["admin"].isObject());
  EXPECT_EQ("tovek", rec["admin"]["password"].asString());
  EXPECT_EQ(0, rec["admin"]["authority"].asInt());
  EXPECT_EQ("", rec["admin"]["pwd_update_time"].asString());
  EXPECT_EQ(0, rec["admin"]["pwd_remind_interval"].asInt());
  EXPECT_EQ(15, rec["sign_in_timeout"].asInt());
  EXPECT_EQ(20, rec["timeout"].asInt());
  EXPECT_EQ("plurn4k9", rec["encrypt_key"].asString());
  EXPECT_EQ(0, rec["encrypt_level"].asInt());
  EXPECT_EQ(5u, rec.size());
}

// A record as another daemon or a PC tool writes it: members are read by type, in name order.
TEST_F(AccountStoreTest, LoadsARecordWrittenByOthers) {
  ASSERT_TRUE(client_->Set(
      "accounts",
      R"({"zed":{"password":"zz","authority":3,"pwd_update_time":"1700000000","pwd_remind_interval":90},)"
      R"("alice":{"password":"a1","authority":"high","pwd_remind_interval":7},)"
      R"("bogus":5,"timeout":33,"sign_in_timeout":0,"encrypt_key":"k1","encrypt_level":2})"));
  std::unique_ptr<UserAccount> acc = Fresh();

  Json::Value list = Accounts(*acc);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("alice", list[0]["username"].asString());
  EXPECT_EQ(9, list[0]["authority"].asInt());  // not an integer: default
  EXPECT_EQ(7, list[0]["pwd_remind_interval"].asInt());
  EXPECT_EQ("zed", list[1]["username"].asString());
  EXPECT_EQ(3, list[1]["authority"].asInt());
  EXPECT_EQ("1700000000", list[1]["pwd_update_time"].asString());
  EXPECT_EQ(90, list[1]["pwd_remind_interval"].asInt());
  for (const Json::Value& v : list) {
    EXPECT_EQ(0, v["sign_in_timeout"].asInt());
    EXPECT_EQ(33, v["heartbeat_timeout"].asInt());
    EXPECT_EQ(2, v["encrypt_level"].asInt());
  }
  EXPECT_EQ(33, acc->TcpClientTimeout());
  EXPECT_EQ(2, acc->EncryptLevel());

  // No web time-out: the largest count of minutes, read back unsigned; still shown as 0.
  EXPECT_EQ(4294967236u, static_cast<uint32_t>(acc->WebClientTimeout()));
  EXPECT_EQ(0, Accounts(*acc)[0]["sign_in_timeout"].asInt());

  // The stored key is the one in use.
  std::string cipher;
  ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo("zed:zz", "k1", cipher));
  EXPECT_EQ(200, acc->CheckAccount(cipher));
}

TEST_F(AccountStoreTest, BrokenOrMissingRecordIsReplacedByTheDefault) {
  const char* cases[] = {nullptr, "not json", "[1,2]", "\"text\"", ""};
  for (const char* stored : cases) {
    SCOPED_TRACE(stored ? stored : "(missing)");
    client_->DeleteKey("accounts");
    if (stored) {
      ASSERT_TRUE(client_->Set("accounts", stored));
    }
    std::unique_ptr<UserAccount> acc = Fresh();
    Json::Value list = Accounts(*acc);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("admin", list[0]["username"].asString());
    EXPECT_EQ(200, acc->CheckAccount("admin", "tovek", 0));
    EXPECT_TRUE(Record()["admin"].isObject());
  }
}

TEST_F(AccountStoreTest, WithoutAStoreClientTheDefaultAccountWorks) {
  UserAccount acc(nullptr, FactorySettings());
  EXPECT_EQ(200, acc.Init());
  EXPECT_EQ(200, acc.CheckAccount("admin", "tovek", 0));
  EXPECT_EQ(400, acc.SetAccount(Request(R"({"control":"add","username":"u","password":"p"})")));
  // The change stays in memory.
  EXPECT_EQ(200, acc.CheckAccount("u", "p", 0));
}

TEST_F(AccountStoreTest, ChangesRoundTripThroughTheStore) {
  std::unique_ptr<UserAccount> acc = Fresh();
  EXPECT_EQ(200, acc->SetAccount(Request(
      R"({"control":"add","username":"bob","password":"b0b:pw","authority":2,"pwd_remind_interval":30})")));
  EXPECT_EQ(200, acc->SetAccount(Request(
      R"({"control":"mod","username":"admin","password":"n3w","authority":5,"heartbeat_timeout":45})")));
  EXPECT_EQ(200, acc->SetEncryptLevel(1));

  Json::Value rec = Record();
  EXPECT_EQ("b0b:pw", rec["bob"]["password"].asString());
  EXPECT_EQ(2, rec["bob"]["authority"].asInt());
  EXPECT_EQ(30, rec["bob"]["pwd_remind_interval"].asInt());
  EXPECT_FALSE(rec["bob"]["pwd_update_time"].asString().empty());
  EXPECT_EQ("n3w", rec["admin"]["password"].asString());
  EXPECT_EQ(0, rec["admin"]["authority"].asInt());  // the administrator keeps its authority
  EXPECT_EQ(45, rec["timeout"].asInt());
  EXPECT_EQ(1, rec["encrypt_level"].asInt());

  std::unique_ptr<UserAccount> other = Fresh();
  Json::Value a = Accounts(*acc), b = Accounts(*other);
  // Loading sorts by name; compare as sets of the same objects.
  ASSERT_EQ(a.size(), b.size());
  for (const Json::Value& x : a) {
    bool found = false;
    for (const Json::Value& y : b) found = found || x == y;
    EXPECT_TRUE(found) << Json::toSimpleString(x);
  }
  EXPECT_EQ(200, other->CheckAccount("bob", "b0b:pw", 0));
  EXPECT_EQ(200, other->CheckAccount("admin", "n3w", 0));
  EXPECT_EQ(1, other->EncryptLevel());
  EXPECT_EQ(45, other->TcpClientTimeout());

  // Another daemon's change reaches this one on UpdateAccoutInfo.
  EXPECT_EQ(200, other->SetAccount(Request(R"({"control":"del","username":"bob"})")));
  EXPECT_EQ(200, acc->CheckAccount("bob", "b0b:pw", 0));
  EXPECT_EQ(200, acc->UpdateAccoutInfo());
  EXPECT_EQ(801, acc->CheckAccount("bob", "b0b:pw", 0));
}

TEST_F(AccountStoreTest, SetAccountRequests) {
  struct Case {
    const char* request;
    int result;
  } cases[] = {
      {R"({"control":"del","username":"admin"})", 403},
      {R"({"control":"del","username":"nobody"})", 404},
      {R"({"control":"del"})", 404},
      {R"({"control":"mod","password":"x"})", 404},
      {R"({"control":"remove","username":"carol"})", 404},
      {R"({"username":"carol"})", 404},
      {R"({"control":7,"username":"carol"})", 404},
      // A name that is a setting of the record would be lost when saved.
      {R"({"control":"add","username":"timeout","password":"x"})", 405},
      {R"({"control":"add","username":"encrypt_key","password":"x"})", 405},
  };
  std::unique_ptr<UserAccount> acc = Fresh();
  const Json::Value before = Record();
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, acc->SetAccount(Request(c.request))) << c.request;
  }
  EXPECT_EQ(404, acc->SetAccount(Json::Value()));
  EXPECT_EQ(404, acc->SetAccount(Json::Value("text")));
  EXPECT_EQ(404, acc->SetAccount(Json::Value(Json::arrayValue)));
  EXPECT_EQ(before, Record());
  Json::Value list = Accounts(*acc);
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("admin", list[0]["username"].asString());
}

TEST_F(AccountStoreTest, AddAndModBothUpsert) {
  std::unique_ptr<UserAccount> acc = Fresh();
  EXPECT_EQ(200, acc->SetAccount(Request(R"({"control":"mod","username":"carol","password":"c1","authority":4})")));
  EXPECT_EQ(200, acc->SetAccount(Request(R"({"control":"add","username":"carol","password":"c2","authority":6})")));
  Json::Value list = Accounts(*acc);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("carol", list[1]["username"].asString());
  EXPECT_EQ("c2", list[1]["password"].asString());
  EXPECT_EQ(6, list[1]["authority"].asInt());
  EXPECT_EQ(801, acc->CheckAccount("carol", "c1", 0));
  EXPECT_EQ(200, acc->CheckAccount("carol", "c2", 0));
}

TEST_F(AccountStoreTest, TimeoutsFromRequests) {
  std::unique_ptr<UserAccount> acc = Fresh();
  EXPECT_EQ(15u * 60u, static_cast<uint32_t>(acc->WebClientTimeout()));

  // Only the sign-in time-out: accepted and saved although no account is named.
  EXPECT_EQ(200, acc->SetAccount(Request(R"({"control":"mod","sign_in_timeout":30})")));
  EXPECT_EQ(30, Record()["sign_in_timeout"].asInt());
  EXPECT_EQ(1800, acc->WebClientTimeout());

  EXPECT_EQ(200, acc->SetAccount(Request(R"({"control":"mod","sign_in_timeout":0,"heartbeat_timeout":0})")));
  EXPECT_EQ(65535, acc->TcpClientTimeout());
  EXPECT_EQ(65535, Record()["timeout"].asInt());
  EXPECT_EQ(4294967236u, static_cast<uint32_t>(acc->WebClientTimeout()));
  EXPECT_EQ(0, Accounts(*acc)[0]["sign_in_timeout"].asInt());

  EXPECT_EQ(200, acc->SetAccount(Request(R"({"control":"mod","sign_in_timeout":5,"heartbeat_timeout":12})")));
  EXPECT_EQ(12, acc->TcpClientTimeout());
  // The heartbeat time-out alone names no account: refused, though taken in memory at once.
  EXPECT_EQ(404, acc->SetAccount(Request(R"({"control":"mod","heartbeat_timeout":-4})")));
  EXPECT_EQ(65535, acc->TcpClientTimeout());
  EXPECT_EQ(12, Record()["timeout"].asInt());
}

TEST_F(AccountStoreTest, EncryptLevel) {
  std::unique_ptr<UserAccount> acc = Fresh();
  for (int bad : {-1, 3, 100}) EXPECT_EQ(405, acc->SetEncryptLevel(bad)) << bad;
  EXPECT_EQ(0, acc->EncryptLevel());
  EXPECT_EQ(200, acc->SetEncryptLevel(2));
  EXPECT_EQ(2, acc->EncryptLevel());
  EXPECT_EQ(2, Record()["encrypt_level"].asInt());
}

TEST_F(AccountStoreTest, StoreWriteFailureKeepsTheChangeInMemory) {
  std::unique_ptr<UserAccount> acc = Fresh();
  server_.Stop();
  EXPECT_EQ(400, acc->SetAccount(Request(R"({"control":"add","username":"dave","password":"d"})")));
  EXPECT_EQ(200, acc->CheckAccount("dave", "d", 0));
  EXPECT_EQ(400, acc->SetAccount(Request(R"({"control":"del","username":"dave"})")));
  EXPECT_EQ(801, acc->CheckAccount("dave", "d", 0));
}

TEST_F(AccountStoreTest, PlainAndDigestLogins) {
  std::unique_ptr<UserAccount> acc = Fresh();
  ASSERT_EQ(200, acc->SetAccount(Request(R"({"control":"add","username":"erin","password":"Secr3t!"})")));
  const std::string md5 = Md5Hex("Secr3t!");
  std::string upper = md5;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(md5, upper);

  struct Case {
    std::string user, password;
    int digest, result;
  } cases[] = {
      {"erin", "Secr3t!", 0, 200},
      {"erin", "secr3t!", 0, 801},
      {"erin", "Secr3t", 0, 801},
      {"erin", "Secr3t!!", 0, 801},
      {"erin", "", 0, 801},
      {"Erin", "Secr3t!", 0, 801},
      {"nobody", "Secr3t!", 0, 801},
      {"erin", md5, 1, 200},
      {"erin", md5, 7, 200},
      {"erin", upper, 1, 801},
      {"erin", md5.substr(0, 31), 1, 801},
      {"erin", "Secr3t!", 1, 801},
      {"erin", md5, 0, 801},
      {"nobody", md5, 1, 801},
      {"admin", "tovek", 0, 200},
      {"admin", Md5Hex("tovek"), 1, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, acc->CheckAccount(c.user, c.password, c.digest))
        << c.user << " / " << c.password << " / " << c.digest;
  }
}

TEST_F(AccountStoreTest, EncryptedLogins) {
  std::unique_ptr<UserAccount> acc = Fresh();
  ASSERT_EQ(200, acc->SetAccount(Request(R"({"control":"add","username":"frank","password":"a:b:c"})")));
  auto enc = [](const std::string& plain, const std::string& key = "plurn4k9") {
    std::string out;
    EXPECT_EQ(1, UserAccount::EncryptAesB64UserInfo(plain, key, out));
    return out;
  };
  struct Case {
    std::string cipher;
    int result;
  } cases[] = {
      {enc("admin:tovek"), 200},
      {enc("frank:a:b:c"), 200},  // the password holds further ":"
      {enc("frank:a:b"), 801},
      {enc("frank:"), 801},
      {enc("ghost:tovek"), 801},
      {enc("admintovek"), 405},
      {enc(""), 405},
      {"not base64!", 801},
      {"QUJD", 801},  // 3 bytes: shorter than a nonce
      {"", 801},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, acc->CheckAccount(c.cipher)) << c.cipher;
  // Under another key the text decrypts to noise: refused, as bad format or as a failed login.
  for (int i = 0; i < 20; ++i) {
    const int r = acc->CheckAccount(enc("admin:tovek", "otherkey"));
    EXPECT_TRUE(r == 405 || r == 801) << r;
  }
}

TEST_F(AccountStoreTest, KeyChanges) {
  std::unique_ptr<UserAccount> acc = Fresh();
  auto enc = [](const std::string& plain, const std::string& key) {
    std::string out;
    EXPECT_EQ(1, UserAccount::EncryptAesB64UserInfo(plain, key, out));
    return out;
  };
  const std::string k16(16, 'k');
  EXPECT_EQ(3, acc->ModEncryptKey("%%%"));
  EXPECT_EQ(3, acc->ModEncryptKey(enc("wrongold:newkey", "plurn4k9")));
  EXPECT_EQ(405, acc->ModEncryptKey(enc("plurn4k9newkey", "plurn4k9")));
  EXPECT_EQ(405, acc->ModEncryptKey(enc("plurn4k9:" + k16, "plurn4k9")));
  EXPECT_EQ(405, acc->ModEncryptKey(enc("plurn4k9:", "plurn4k9")));
  // The reset form wants an empty old part.
  EXPECT_EQ(3, acc->ResetEncryptKey(enc("plurn4k9:newkey", "plurn4k9")));

  EXPECT_EQ(200, acc->ModEncryptKey(enc("plurn4k9:" + k16.substr(1), "plurn4k9")));
  EXPECT_EQ(200, acc->CheckAccount(enc("admin:tovek", k16.substr(1))));
  EXPECT_NE(200, acc->CheckAccount(enc("admin:tovek", "plurn4k9")));
  // Not saved by the change itself.
  EXPECT_EQ("plurn4k9", Record()["encrypt_key"].asString());

  EXPECT_EQ(200, acc->ResetEncryptKey(enc(":fresh", k16.substr(1))));
  EXPECT_EQ(200, acc->CheckAccount(enc("admin:tovek", "fresh")));
  // The next save carries the key.
  EXPECT_EQ(200, acc->SetEncryptLevel(0));
  EXPECT_EQ("fresh", Record()["encrypt_key"].asString());
  EXPECT_EQ(200, Fresh()->CheckAccount(enc("admin:tovek", "fresh")));
}

TEST_F(AccountStoreTest, GetAccountAppendsToTheCallersList) {
  std::unique_ptr<UserAccount> acc = Fresh();
  Json::Value list(Json::arrayValue);
  list.append("existing");
  EXPECT_EQ(200, acc->GetAccount(list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("existing", list[0].asString());
  EXPECT_EQ("tovek", list[1]["password"].asString());
  Json::Value obj(Json::objectValue);
  EXPECT_EQ(404, acc->GetAccount(obj));
}

// Nothing that would let someone log in or decrypt reaches the log.
TEST_F(AccountStoreTest, NoSecretsInTheLog) {
  accttest::LogCapture log;
  std::unique_ptr<UserAccount> acc = Fresh();
  const std::string pwd = "Pw-9f3kq2zz";
  std::vector<std::string> secrets = {pwd, "tovek", "plurn4k9", "Kx-7c1nq", Md5Hex(pwd)};
  ASSERT_EQ(200, acc->SetAccount(Request(R"({"control":"add","username":"hank","password":")" + pwd + "\"}")));
  acc->UpdateAccoutInfo();
  Json::Value list;
  acc->GetAccount(list);
  acc->CheckAccount("hank", pwd, 0);
  acc->CheckAccount("hank", Md5Hex(pwd), 1);
  acc->CheckAccount("hank", Md5Hex("wrong"), 1);
  secrets.push_back(Md5Hex("wrong"));
  std::string c1, c2, c3, c4, c5;
  UserAccount::EncryptAesB64UserInfo("hank:" + pwd, "plurn4k9", c1);
  UserAccount::EncryptAesB64UserInfo("hank:bad-" + pwd, "plurn4k9", c2);
  UserAccount::EncryptAesB64UserInfo("plurn4k9:Kx-7c1nq", "plurn4k9", c3);
  acc->CheckAccount(c1);
  acc->CheckAccount(c2);
  acc->CheckAccount(c1 + "x");
  acc->ModEncryptKey(c3);
  acc->EncryptAesBase64Str("secret-plain-text", "sig", c4);
  acc->DecryptAesBase64Str(c4, "sig", c5);
  acc->SetEncryptLevel(1);
  acc->UpdateAccoutInfo();
  for (const std::string& s : {c1, c2, c3, c4}) secrets.push_back(s);
  secrets.push_back("secret-plain-text");

  const std::string text = log.Text();
  ASSERT_NE(std::string::npos, text.find("CheckAccount:hank.")) << "log capture did not work";
  ASSERT_NE(std::string::npos, text.find("Get Account:"));
  for (const std::string& s : secrets) EXPECT_EQ(std::string::npos, text.find(s)) << s;
}

}  // namespace
