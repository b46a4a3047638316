// Store helpers and the plate-encoding setting against a real store server.
#include <gtest/gtest.h>

#include "dao/db_helper.h"
#include "dao/kvdb_plate_encoding_cfg_dao.h"
#include "dao_test_support.h"
#include "qves/base64.h"

namespace {

using common::dao::KvdbPlateEncodingCfgDao;
using common::entity::KvdbPlateEncodingCfg;
using qvr::DBHelper;

const char* const kStores[] = {"kvdb", "skvdb", "usr_data_kvdb"};

class DbHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  daotest::TempDir dir_;
  daotest::StoreServer server_{dir_.path()};
};

TEST_F(DbHelperTest, EachStoreReadsAndWritesItsOwnValues) {
  std::vector<std::unique_ptr<DBHelper>> helpers;
  for (const char* store : kStores) helpers.emplace_back(new DBHelper(store, server_.address()));

  for (size_t i = 0; i < helpers.size(); ++i) {
    SCOPED_TRACE(kStores[i]);
    const std::string value = std::string(R"({"store":")") + kStores[i] + "\"}";
    ASSERT_TRUE(helpers[i]->client());
    EXPECT_NE(0, helpers[i]->setValueSync("net_port", value));
    // Seen by an independent client of the same store, and written to that store's folder.
    std::string seen;
    ASSERT_TRUE(server_.Client(kStores[i])->Get("net_port", seen));
    EXPECT_EQ(value, seen);
    EXPECT_EQ(value, daotest::ReadFile(server_.StoreFile(kStores[i], "net_port")));
  }
  for (size_t i = 0; i < helpers.size(); ++i) {
    SCOPED_TRACE(kStores[i]);
    std::string out = "stale";
    EXPECT_NE(0, helpers[i]->getValueSync("net_port", out));
    EXPECT_EQ(std::string(R"({"store":")") + kStores[i] + "\"}", out);
    EXPECT_EQ(out, helpers[i]->getValueSync("net_port"));
  }

  // Written by someone else, read here; large and binary-safe values pass whole.
  std::string big(200000, 'x');
  big[100] = '\0';
  ASSERT_TRUE(server_.Client("skvdb")->Set("big", big));
  EXPECT_EQ(big, helpers[1]->getValueSync("big"));
  EXPECT_NE(0, helpers[2]->setValueSync("empty", ""));
  std::string out = "stale";
  EXPECT_NE(0, helpers[2]->getValueSync("empty", out));
  EXPECT_EQ("", out);
}

TEST_F(DbHelperTest, FailuresComeBackAsZeroOrEmpty) {
  DBHelper helper("kvdb", server_.address());
  std::string out = "kept";
  EXPECT_EQ(0, helper.getValueSync("absent", out));
  EXPECT_EQ("", helper.getValueSync("absent"));
  EXPECT_EQ(0, helper.setValueSync("bad/key", "v"));

  // No client can be made for a bad store name.
  daotest::LogCapture log;
  DBHelper nameless("../etc", server_.address());
  EXPECT_FALSE(nameless.client());
  EXPECT_EQ(0, nameless.getValueSync("k", out));
  EXPECT_EQ("", nameless.getValueSync("k"));
  EXPECT_EQ(0, nameless.setValueSync("k", "v"));
  EXPECT_NE(std::string::npos, log.Text().find("kvdb client create failed."));

  // Nobody listening.
  server_.Stop();
  EXPECT_EQ(0, helper.setValueSync("k", "v"));
  EXPECT_EQ("", helper.getValueSync("k"));
}

TEST_F(DbHelperTest, ValuesAreNeverLogged) {
  daotest::LogCapture log;
  DBHelper helper("kvdb", server_.address());
  const std::string value = R"({"password":"pw-8c2kq1","encrypt_key":"key-5j3x"})";
  ASSERT_NE(0, helper.setValueSync("tcp_authinfo", value));
  ASSERT_EQ(value, helper.getValueSync("tcp_authinfo"));
  helper.getValueSync("absent");
  const std::string text = log.Text();
  EXPECT_NE(std::string::npos, text.find("tcp_authinfo"));
  EXPECT_NE(std::string::npos, text.find("getValueSync ERROR."));
  EXPECT_EQ(std::string::npos, text.find("pw-8c2kq1"));
  EXPECT_EQ(std::string::npos, text.find("key-5j3x"));
}

TEST_F(DbHelperTest, PlateEncodingSetting) {
  DBHelper helper("kvdb", server_.address());
  KvdbPlateEncodingCfgDao dao(&helper);
  auto kv = server_.Client("kvdb");

  KvdbPlateEncodingCfg cfg;
  cfg.encodingType = 7;
  EXPECT_EQ(0, dao.select(cfg));  // absent
  EXPECT_EQ(7, cfg.encodingType);

  cfg.encodingType = 1;
  EXPECT_NE(0, dao.save(cfg));
  std::string stored;
  ASSERT_TRUE(kv->Get("alg_plate_encoding_parm", stored));
  EXPECT_EQ(R"({"encodingType":1})", stored);
  cfg.encodingType = 0;
  EXPECT_NE(0, dao.select(cfg));
  EXPECT_EQ(1, cfg.encodingType);

  struct Case {
    const char* stored;
    int ok;
    int type;  // after select, which starts from 5
  } cases[] = {
      {R"({"encodingType":0})", 1, 0},
      {R"({"encodingType":2,"other":"x"})", 1, 2},
      {R"({})", 1, 0},
      {R"({"other":1})", 1, 0},
      {R"({"encodingType":"1"})", 0, 5},
      {R"({"encodingType":null})", 0, 5},
      {R"([1])", 0, 5},
      {"1", 0, 5},
      {"not json", 0, 5},
      {"", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(kv->Set("alg_plate_encoding_parm", c.stored));
    KvdbPlateEncodingCfg got;
    got.encodingType = 5;
    EXPECT_EQ(c.ok, dao.select(got) != 0 ? 1 : 0);
    EXPECT_EQ(c.type, got.encodingType);
  }

  server_.Stop();
  EXPECT_EQ(0, dao.save(cfg));
}

// The Base64 string wrappers hand the caller's decoder flags through.
TEST(Base64Wrappers, EncodeAndDecodeWithFlags) {
  const std::string bytes("\x00\xff\x10" "abc", 6);
  const std::string text = qves::Base64::Encode(bytes);
  EXPECT_EQ("AP8QYWJj", text);
  EXPECT_EQ(bytes, qves::Base64::Decode(text, 21));
  EXPECT_EQ("", qves::Base64::Decode("AP8Q\nYWJj", 21));  // strict: no white space
  EXPECT_EQ(bytes, qves::Base64::Decode("AP8Q\nYWJj", qves::Base64::DO_WHITE));
  EXPECT_EQ("", qves::Base64::Encode(""));
}

}  // namespace
