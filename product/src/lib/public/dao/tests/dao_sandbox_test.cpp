// Run inside a device sandbox (scripts/devbox): the process-wide helpers talk to the camera's
// own store server on 127.0.0.1:6102, started here.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dao/db_helper.h"
#include "dao/ez_encoding.h"
#include "dao/kvdb_plate_encoding_cfg_dao.h"
#include "dao_test_support.h"

namespace {

using common::dao::KvdbPlateEncodingCfgDao;
using common::entity::KvdbPlateEncodingCfg;

class SandboxStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DEVBOX") == nullptr) GTEST_SKIP() << "needs the device sandbox";
    ASSERT_TRUE(server_.Start(qves::SocketAddress("127.0.0.1", cache::kKvdbDefaultPort)));
  }
  daotest::TempDir dir_;
  daotest::StoreServer server_{dir_.path()};
};

TEST_F(SandboxStoreTest, ProcessWideHelpersOfTheThreeStores) {
  qvr::DBHelper* helpers[] = {qvr::KvdbHelper::GetInstance(), qvr::SKvdbHelper::GetInstance(),
                              qvr::UKvdbHelper::GetInstance()};
  const char* stores[] = {"kvdb", "skvdb", "usr_data_kvdb"};
  EXPECT_EQ(helpers[0], qvr::KvdbHelper::GetInstance());
  EXPECT_EQ(helpers[1], qvr::SKvdbHelper::GetInstance());
  EXPECT_EQ(helpers[2], qvr::UKvdbHelper::GetInstance());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(stores[i]);
    ASSERT_TRUE(helpers[i]->client());
    EXPECT_EQ(stores[i], helpers[i]->client()->store());
    EXPECT_EQ(cache::kKvdbDefaultPort, helpers[i]->client()->address().port());
    EXPECT_NE(0, helpers[i]->setValueSync("GMK_DEVICE", stores[i]));
  }
  for (int i = 0; i < 3; ++i) {
    std::string v;
    ASSERT_TRUE(server_.Client(stores[i])->Get("GMK_DEVICE", v));
    EXPECT_EQ(stores[i], v);
    EXPECT_EQ(stores[i], helpers[i]->getValueSync("GMK_DEVICE"));
  }
}

TEST_F(SandboxStoreTest, PlateEncodingDrivesTheOutgoingText) {
  const std::string gb = "\xbe\xa9" "A12345";           // GB2312
  const std::string utf8 = "\xe4\xba\xac" "A12345";     // UTF-8
  auto kv = server_.Client("kvdb");

  // Absent: GB2312.
  EXPECT_FALSE(qvr::EzEncoding::isEncoding2Utf8());
  EXPECT_EQ(gb, qvr::EzEncoding::getEncodingStr(utf8, qvr::EzEncoding::isEncoding2Utf8()));

  KvdbPlateEncodingCfg cfg;
  cfg.encodingType = 1;
  ASSERT_NE(0, KvdbPlateEncodingCfgDao().save(cfg));
  std::string stored;
  ASSERT_TRUE(kv->Get("alg_plate_encoding_parm", stored));
  EXPECT_EQ(R"({"encodingType":1})", stored);
  EXPECT_TRUE(qvr::EzEncoding::isEncoding2Utf8());
  const int flag = qvr::EzEncoding::isEncoding2Utf8();
  EXPECT_EQ(utf8, qvr::EzEncoding::getEncodingStr(gb, flag));
  EXPECT_EQ(utf8, qvr::EzEncoding::getEncodingStr(utf8, flag));

  // Read on every call: a change by another daemon shows at once.
  for (const char* text : {R"({"encodingType":2})", "not json", R"({"encodingType":"1"})"}) {
    ASSERT_TRUE(kv->Set("alg_plate_encoding_parm", text));
    EXPECT_FALSE(qvr::EzEncoding::isEncoding2Utf8()) << text;
  }
  ASSERT_TRUE(kv->Set("alg_plate_encoding_parm", R"({"encodingType":1})"));
  EXPECT_TRUE(qvr::EzEncoding::isEncoding2Utf8());
  KvdbPlateEncodingCfg read;
  EXPECT_NE(0, KvdbPlateEncodingCfgDao().select(read));
  EXPECT_EQ(1, read.encodingType);

  // No store: GB2312.
  server_.Stop();
  EXPECT_FALSE(qvr::EzEncoding::isEncoding2Utf8());
}

}  // namespace
