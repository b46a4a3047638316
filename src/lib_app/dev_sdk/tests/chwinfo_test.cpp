// Hardware identity decoded from the simulated board's device block, the version files and
// the product file. Each case runs on a fresh board with a private /tmp and IPC namespace
// (qvboard-sandbox), inside a scratch working directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "chwinfo.h"
#include "hwinfo_test_util.h"

namespace {

using hwtest::MakeDirs;
using hwtest::StdoutCapture;
using hwtest::WriteFile;

constexpr size_t kArea = QVBOARD_DEVINFO_SIZE;

// A device-information area with the fields most cases use; tests edit the bytes they need.
struct Area {
  std::vector<unsigned char> b = std::vector<unsigned char>(kArea, 0);

  Area()
  {
    const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    const unsigned char serial[8] = {0x01, 0x02, 0x03, 0x04, 0x0a, 0x0b, 0x0c, 0x0d};
    const unsigned char batch[9] = {3, 1, 4, 1, 5, 9, 2, 6, 5};
    const unsigned char oem[7] = {0x02, 0x10, 0x20, 'Q', 'V', 'C', 'M'};
    memcpy(&b[8], mac, 6);
    memcpy(&b[14], serial, 8);
    memcpy(&b[22], batch, 9);
    memcpy(&b[33], oem, 7);
    b[40] = 5, b[41] = 1, b[42] = 2, b[43] = 3;
    Le32(48, 0xAA000855);
    Le32(52, 0x3045);
  }
  void Le32(size_t off, uint32_t v)
  {
    for (int i = 0; i < 4; ++i) {
      b[off + i] = uint8_t(v >> (8 * i));
    }
  }
  void Version(int i, uint32_t type, uint32_t value)
  {
    Le32(192 + 8 * i, type);
    Le32(196 + 8 * i, value);
  }
  void Write() const { ASSERT_EQ(qvboard_devinfo_write_raw(b.data(), b.size()), 0); }
};

class HwInfoTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (getenv("QVBOARD_SANDBOXED") == nullptr) {
      GTEST_SKIP() << "needs the private /tmp and IPC of qvboard-sandbox";
    }
    board_ = hwtest::NewBoardDir("hwboard");
    ASSERT_EQ(qvboard_prepare(board_.c_str()), 0);
    hwtest::LogInto(hwtest::MakeTempDir("hwlog"));
    work_ = hwtest::MakeTempDir("hwwork");
    ASSERT_EQ(chdir(work_.c_str()), 0);
    for (const char* f : {"/tmp/alg_ver", "/tmp/isp_ver", "/tmp/app/app_ver", "/tmp/app/exec/model_ver",
                          "/mnt/usr/etc/oem_sn.cfg"}) {
      unlink(f);
    }
  }

  // A new identity decoded from the current board; its output is kept in out_.
  std::unique_ptr<ChwInfo> Decode()
  {
    StdoutCapture cap;
    std::unique_ptr<ChwInfo> hw(new ChwInfo());
    hw->InitHWInfo();
    out_ = cap.Take();
    return hw;
  }

  std::string board_, work_, out_;
};

TEST_F(HwInfoTest, DecodesEveryFieldOfTheBoardBlock)
{
  qvboard_devinfo info;
  memset(&info, 0, sizeof info);
  const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const uint8_t serial[8] = {0x01, 0x02, 0x03, 0x04, 0x0a, 0x0b, 0x0c, 0x0d};
  const uint8_t batch[9] = {3, 1, 4, 1, 5, 9, 2, 6, 5};
  memcpy(info.mac, mac, 6);
  memcpy(info.serial, serial, 8);
  memcpy(info.batch, batch, 9);
  memcpy(info.oem, "\x02\x10\x20QVCM", 7);
  info.hw_version = 0x03020105;  // block bytes 5, 1, 2, 3
  info.board_version = 0x3045;
  info.versions[0][0] = 1, info.versions[0][1] = 2023;
  info.versions[1][0] = 4, info.versions[1][1] = 7;
  ASSERT_EQ(qvboard_devinfo_write(&info), 0);

  auto hw = Decode();
  ASSERT_TRUE(hw->IsValid());
  EXPECT_STREQ(hw->GetSN(), "01020304-0a0b0c0d");
  uint32_t words[2] = {0, 0};
  EXPECT_TRUE(hw->GetSN(words));
  EXPECT_EQ(words[0], 0x01020304u);
  EXPECT_EQ(words[1], 0x0a0b0c0du);
  EXPECT_STREQ(hw->GetMac(), "00:1a:2b:3c:4d:5e");
  EXPECT_STREQ(hw->GetOem(), "02.10.20.51.56.43.4d");
  EXPECT_STREQ(hw->GetBatchNum(), "314159265");
  EXPECT_EQ(hw->GetHWVer(), "09.01.02.03");
  EXPECT_EQ(hw->GetSYSVer(), "x000.u000.k023.r007");
  EXPECT_EQ(hw->GetUpgradePart(), 13);
  EXPECT_EQ(hw->GetBoardVersion(), 0x3045u);
  EXPECT_TRUE(hw->CompareOemInfo("QVCM"));

  const hw_info& r = hw->GetHwInfo();
  EXPECT_EQ(r.write_status, 0x27052011u);
  EXPECT_EQ(r.device_type, 13u);
  EXPECT_EQ(r.exdata_checker, '.');
  EXPECT_EQ(r.hw_flag, 13u);
  EXPECT_EQ(r.hw_version[0], 9);
  EXPECT_EQ(r.mac_pad[0] | r.mac_pad[1], 0);
  EXPECT_EQ(memcmp(hw->GetHwBlock() + 8, mac, 6), 0);

  EXPECT_NE(out_.find("serial : 0x1 0x2 0x3 0x4 0xa 0xb 0xc 0xd \n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("-----device_type:13.\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("hwinfo init success."), std::string::npos) << out_;
}

TEST_F(HwInfoTest, RawBlockFieldsAndVersionEntries)
{
  struct Case {
    const char* what;
    void (*edit)(Area&);
    const char* batch;
    const char* sysver;
    uint32_t exsize;
  } cases[] = {
      {"defaults", [](Area&) {}, "314159265", "x000.u000.k000.r000", 0xAA000855},
      {"two-digit batch byte", [](Area& a) { a.b[22 + 4] = 12; }, "3141129265", "x000.u000.k000.r000",
       0xAA000855},
      {"type 0 fills x and u, others skipped",
       [](Area& a) {
         a.Version(7, 0, 12);  // empty entries read as type 0, so the last one decides
         a.Version(1, 2, 99);
         a.Version(2, 3, 98);
         a.Version(3, 4, 1);
       },
       "314159265", "x012.u012.k000.r001", 0xAA000855},
      {"later entry replaces, values above 1000 reduced",
       [](Area& a) {
         a.Version(0, 1, 5);
         a.Version(5, 1, 2024);
         a.Version(6, 0, 1000);
         a.Version(7, 4, 7001);
         a.Le32(48, 0x01020304);
       },
       "314159265", "x1000.u1000.k024.r001", 0x01020304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Area a;
    c.edit(a);
    a.Write();
    auto hw = Decode();
    ASSERT_TRUE(hw->IsValid());
    EXPECT_STREQ(hw->GetBatchNum(), c.batch);
    EXPECT_EQ(hw->GetSYSVer(), c.sysver);
    EXPECT_EQ(hw->GetHwInfo().exdataSize, c.exsize);
    EXPECT_EQ(hw->GetHwInfo().board_version, 0x3045u);
  }
}

TEST_F(HwInfoTest, UnwrittenBlockStaysInvalidUntilABoardVersionAppears)
{
  Area a;
  a.Le32(52, 0);
  a.Write();
  auto hw = Decode();
  EXPECT_FALSE(hw->IsValid());
  EXPECT_EQ(hw->GetHwInfo().write_status, 0u);
  EXPECT_STREQ(hw->GetSN(), "01020304-0a0b0c0d");  // the record is filled all the same
  uint32_t words[2] = {7, 7};
  EXPECT_FALSE(hw->GetSN(words));
  EXPECT_EQ(words[0], 7u);
  EXPECT_NE(out_.find("hwinfo init failed, exit app run."), std::string::npos) << out_;
  EXPECT_TRUE(hwtest::LogHas("1222 hwinfo isn't writed."));

  // The block is read again while it is not valid: new serial and a board version.
  a.b[14] = 0xff;
  a.Le32(52, 0x3A1B);
  a.Write();
  {
    StdoutCapture cap;
    hw->InitHWInfo();
  }
  ASSERT_TRUE(hw->IsValid());
  EXPECT_STREQ(hw->GetSN(), "ff020304-0a0b0c0d");
  EXPECT_EQ(hw->GetBoardVersion(), 0x3A1Bu);

  // Once valid, the identity never changes: later board contents are not read.
  a.b[14] = 0x11;
  a.Le32(52, 0x4004);
  a.Write();
  hw->InitHWInfo();
  EXPECT_STREQ(hw->GetSN(), "ff020304-0a0b0c0d");
  EXPECT_EQ(hw->GetBoardVersion(), 0x3A1Bu);
}

TEST_F(HwInfoTest, NoBlockFromTheBoardGivesZeroTexts)
{
  // A short area: the SDK refuses it and hands out no block.
  Area a;
  ASSERT_EQ(qvboard_devinfo_write_raw(a.b.data(), 100), 0);
  auto hw = Decode();
  EXPECT_FALSE(hw->IsValid());
  EXPECT_STREQ(hw->GetSN(), "00000000-00000000");
  EXPECT_STREQ(hw->GetMac(), "00:00:00:00:00:00");
  EXPECT_EQ(hw->GetBoardVersion(), 0u);
  EXPECT_EQ(hw->GetOemSn(), nullptr);
  EXPECT_TRUE(hwtest::LogHas("get device hwinfo failed."));

  // A later good block is picked up.
  a.Write();
  {
    StdoutCapture cap;
    hw->InitHWInfo();
  }
  EXPECT_TRUE(hw->IsValid());
  EXPECT_STREQ(hw->GetSN(), "01020304-0a0b0c0d");
}

TEST_F(HwInfoTest, CompareOemInfoMatchesTheFourCharacterCode)
{
  struct Case {
    const char* stored;  // block bytes 36..39
    const char* code;
    bool match;
  } cases[] = {
      {"QVCM", "QVCM", true},   {"QVCM", "QVCMX", true}, {"QVCM", "QVCX", false},
      {"QVCM", "qvcm", false},  {"QVCM", "QV", false},   {"QV\0\0", "QV", true},
      {"QV\0\0", "QVC", false}, {"QVCM", "", false},     {"\0\0\0\0", "", true},
      {"QVCM", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored, 4) + " vs " + (c.code ? c.code : "(null)"));
    Area a;
    memcpy(&a.b[36], c.stored, 4);
    a.Write();
    auto hw = Decode();
    EXPECT_EQ(hw->CompareOemInfo(c.code), c.match);
  }
}

TEST_F(HwInfoTest, OemSerialComesFromItsFile)
{
  struct Case {
    const char* text;  // null: no file
    const char* sn;    // null: none
  } cases[] = {
      {R"({"body":{"oem_sn":"OEM-0042"}})", "OEM-0042"},
      {nullptr, nullptr},
      {"", nullptr},
      {R"({"body":{"oem_sn":"OEM-0042")", nullptr},
      {R"({"body":{"oem_sn":42}})", nullptr},
      {R"({"body":"OEM-0042"})", nullptr},
      {R"(["OEM-0042"])", nullptr},
      {R"({"body":{"oem_sn":""}})", nullptr},
  };
  Area().Write();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    unlink("/mnt/usr/etc/oem_sn.cfg");
    if (c.text) {
      WriteFile("/mnt/usr/etc/oem_sn.cfg", c.text);
    }
    auto hw = Decode();
    if (c.sn) {
      ASSERT_NE(hw->GetOemSn(), nullptr);
      EXPECT_STREQ(hw->GetOemSn(), c.sn);
    } else {
      EXPECT_EQ(hw->GetOemSn(), nullptr);
    }
  }
}

TEST_F(HwInfoTest, VersionFilesGiveThePartAfterTheFirstUnderscore)
{
  struct Case {
    const char* content;
    const char* version;
  } cases[] = {
      {"V1_2.3.4\n", "2.3.4"},      {"V1_2.3.4", "2.3.4"},   {"V1_\n", "V1_"},
      {"2.3.4\nsecond_line\n", "2.3.4"}, {"a_b_c\r\n", "b_c"}, {"_x", "x"},
      {"", ""},
  };
  Area().Write();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile("/tmp/isp_ver", c.content);
    auto hw = Decode();
    EXPECT_EQ(hw->GetIspVer(), c.version);
  }
}

TEST_F(HwInfoTest, VersionGettersReadTheirFilesOnceAndRetryWhileMissing)
{
  Area().Write();
  auto hw = Decode();
  MakeDirs("/tmp/app/exec");
  EXPECT_EQ(hw->GetAlgVer(), "");
  EXPECT_EQ(hw->GetAppVer(), "");
  EXPECT_EQ(hw->GetModVer(), "");

  WriteFile("/tmp/alg_ver", "ALG_5.1.0\n");
  WriteFile("/tmp/app/app_ver", "APP_V3.2.1.20240301\n");
  WriteFile("/tmp/app/exec/model_ver", "MOD_7\n");
  EXPECT_EQ(hw->GetAlgVer(), "5.1.0");
  EXPECT_EQ(hw->GetAppVer(), "V3.2.1.20240301");
  EXPECT_EQ(hw->GetModVer(), "7");

  // Kept for the life of the identity.
  WriteFile("/tmp/alg_ver", "ALG_9.9.9\n");
  WriteFile("/tmp/app/app_ver", "APP_other\n");
  EXPECT_EQ(hw->GetAlgVer(), "5.1.0");
  EXPECT_EQ(hw->GetAppVer(), "V3.2.1.20240301");
  EXPECT_TRUE(hwtest::LogHas("GetAlgVer ver 5.1.0."));

  // The driver version file is the one the device SDK writes when it starts.
  std::string drv = hwtest::Slurp("/tmp/drv_ver");
  ASSERT_NE(drv.find('_'), std::string::npos) << drv;
  EXPECT_EQ(hw->GetDrvVer(), drv.substr(drv.find('_') + 1));
}

TEST_F(HwInfoTest, ProductFileOfTheBoardVersion)
{
  Area a;
  a.Le32(52, 0x3A1B);
  a.Write();
  MakeDirs("board_version");
  WriteFile("board_version/0x3A1B.json", R"({
    // product of this board
    "ability": {"LINKAGE_MANAGE": 1, "NUM_4G": 0},
    "extern": {"dev_name": "lane-cam"}
  })");
  auto hw = Decode();

  Json::Value ability(Json::objectValue), ext;
  EXPECT_TRUE(hw->ProductAbility(ability, hw->GetBoardVersion()));
  EXPECT_EQ(ability["LINKAGE_MANAGE"].asInt(), 1);
  EXPECT_EQ(ability["NUM_4G"].asInt(), 0);
  EXPECT_TRUE(hw->ProductExtern(ext, hw->GetBoardVersion()));
  EXPECT_EQ(ext["dev_name"].asString(), "lane-cam");

  // Read once: neither a changed file nor another board version changes the answer.
  WriteFile("board_version/0x3A1B.json", R"({"ability": {"LINKAGE_MANAGE": 0}})");
  Json::Value again;
  EXPECT_TRUE(hw->ProductAbility(again, 0x4004));
  EXPECT_EQ(again, ability);
}

TEST_F(HwInfoTest, BadProductFileLeavesTheCallersValue)
{
  Area().Write();
  auto hw = Decode();
  MakeDirs("board_version");
  const char* file = "board_version/0x3045.json";
  // Nesting deeper than the JSON reader's limit once made it throw out of the process.
  const std::string deep = "{\"ability\": " + std::string(1100, '[');
  struct Case {
    const char* content;  // null: no file
  } cases[] = {{nullptr}, {""}, {"{\"ability\": {"}, {"[1, 2]"}, {"\"text\""}, {"12"}, {deep.c_str()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? std::string(c.content).substr(0, 40) : "(no file)");
    unlink(file);
    if (c.content) {
      WriteFile(file, c.content);
    }
    Json::Value out;
    out["keep"] = "me";
    EXPECT_FALSE(hw->ProductAbility(out, 0x3045));
    EXPECT_FALSE(hw->ProductExtern(out, 0x3045));
    EXPECT_EQ(out["keep"].asString(), "me");
  }
  EXPECT_TRUE(hwtest::LogHas("parse produxt info failed."));

  // A file without the member gives null and is read again next time.
  WriteFile(file, R"({"extern": {}})");
  Json::Value out(Json::objectValue);
  EXPECT_FALSE(hw->ProductAbility(out, 0x3045));
  EXPECT_TRUE(out.isNull());
  WriteFile(file, R"({"ability": {"LINKAGE_MANAGE": 1}})");
  EXPECT_TRUE(hw->ProductAbility(out, 0x3045));
  EXPECT_EQ(out["LINKAGE_MANAGE"].asInt(), 1);
}

// The process-wide identity; the only case that touches it.
TEST_F(HwInfoTest, ProcessWideInstanceAndCFunctions)
{
  Area a;
  a.Write();
  WriteFile("/mnt/usr/etc/oem_sn.cfg", R"({"body":{"oem_sn":"OEM-7"}})");

  std::vector<ChwInfo*> seen(8, nullptr);
  {
    StdoutCapture cap;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i] { seen[i] = ChwInfo::Interface().get(); });
    }
    for (auto& t : threads) {
      t.join();
    }
  }
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(std::set<ChwInfo*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(ChwInfo::Interface().get(), seen[0]);

  EXPECT_STREQ(hw_sn(), "01020304-0a0b0c0d");
  EXPECT_STREQ(hw_mac(), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(hw_board_version(), 0x3045u);
  ASSERT_NE(get_oem_sn(), nullptr);
  EXPECT_STREQ(get_oem_sn(), "OEM-7");
}

}  // namespace
