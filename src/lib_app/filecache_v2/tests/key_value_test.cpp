#include <string>
#include <vector>

#include "cache/key_value.h"
#include "test_support.h"

namespace {

using cache::CKeyValue;

std::string Bytes(uint64_t tag, size_t len) {
  std::string s(len, '\0');
  for (size_t i = 0; i < len; ++i) s[i] = static_cast<char>((tag * 41 + i * 3) & 0xFF);
  return s;
}

class filecache_KeyValue : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& n : names_) shmc::RemoveSegment(n);
  }
  // Base "0x7A04" -> segments 0x7A0410, 0x7A0411, 0x7A0420, 0x7A0421.
  const std::string base_ = fctest::TestBase(4);
  const std::vector<std::string> names_{base_ + "10", base_ + "11", base_ + "20", base_ + "21"};
  fctest::SegmentGuard guard_{names_};
};

TEST_F(filecache_KeyValue, WriteAndReadBothValuesFromAnotherAttach) {
  CKeyValue w, r;
  ASSERT_TRUE(w.Init(base_, 4, 256, 8, 1024, 16, false, true));
  ASSERT_TRUE(r.Init(base_, 0, 0, 0, 0, 0, true, false));
  ASSERT_EQ(w.Write(10, "info10", 6, Bytes(10, 3000).data(), 3000, false), 200);
  std::string info, data;
  ASSERT_EQ(r.Read(10, &info, &data), 200);
  EXPECT_EQ(info, "info10");
  EXPECT_EQ(data, Bytes(10, 3000));
  // Reads append; the data-only form skips the info value.
  ASSERT_EQ(r.Read(10, &data), 200);
  EXPECT_EQ(data.size(), 6000u);
  qves::SharedBuffer sinfo, sdata;
  sdata.assign("old", 3);
  ASSERT_EQ(r.Read(10, &sinfo, &sdata), 200);
  EXPECT_EQ(sinfo.ToString(), "info10");
  EXPECT_EQ(sdata.ToString(), Bytes(10, 3000)) << "a shared buffer is replaced";

  EXPECT_EQ(r.Read(11, &info, &data), -602);
  // Writing an id that exists replaces both values.
  ASSERT_EQ(w.Write(10, "i2", 2, "d2", 2, false), 200);
  info.clear();
  data.clear();
  ASSERT_EQ(r.Read(10, &info, &data), 200);
  EXPECT_EQ(info, "i2");
  EXPECT_EQ(data, "d2");
  w.Delete(10);
  EXPECT_EQ(r.Read(10, &info, &data), -602);
  EXPECT_TRUE(w.own_keys().empty());
  EXPECT_EQ(w.Write(12, "i", -1, "d", 1, true), -603);
}

TEST_F(filecache_KeyValue, FullStoreEvictsTheSmallestOwnKeysOrRefuses) {
  CKeyValue w;
  // 16 data blocks of 1024: three 5000-byte values fill 15 of them.
  ASSERT_TRUE(w.Init(base_, 4, 256, 8, 1024, 16, false, true));
  for (uint64_t k : {30, 10, 20}) ASSERT_EQ(w.Write(k, "i", 1, Bytes(k, 5000).data(), 5000, false), 200);
  EXPECT_FALSE(w.HasEnoughCapacity(1, 5000));

  // Without eviction nothing changes.
  EXPECT_EQ(w.Write(40, "i", 1, Bytes(40, 5000).data(), 5000, false), -603);
  EXPECT_EQ(w.own_keys(), (std::set<uint64_t>{10, 20, 30}));
  std::string data;
  EXPECT_EQ(w.Read(40, &data), -602);

  // With eviction the smallest key goes first, and only as many as needed.
  ASSERT_EQ(w.Write(40, "i", 1, Bytes(40, 5000).data(), 5000, true), 200);
  EXPECT_EQ(w.own_keys(), (std::set<uint64_t>{20, 30, 40}));
  EXPECT_EQ(w.Read(10, &data), -602);
  data.clear();
  ASSERT_EQ(w.Read(40, &data), 200);
  EXPECT_EQ(data, Bytes(40, 5000));
  ASSERT_EQ(w.Write(5, "i", 1, Bytes(5, 10000).data(), 10000, true), 200);
  EXPECT_EQ(w.own_keys(), (std::set<uint64_t>{5, 40}));

  // A value larger than the whole store is refused without evicting anything.
  EXPECT_EQ(w.Write(6, "i", 1, Bytes(6, 17000).data(), 17000, true), -603);
  EXPECT_EQ(w.own_keys(), (std::set<uint64_t>{5, 40}));
}

TEST_F(filecache_KeyValue, InitClearsOrRefuses) {
  {
    CKeyValue w;
    ASSERT_TRUE(w.Init(base_, 4, 256, 8, 1024, 16, false, true));
    ASSERT_EQ(w.Write(1, "i", 1, "d", 1, false), 200);
  }
  {
    CKeyValue keep;
    ASSERT_TRUE(keep.Init(base_, 4, 256, 8, 1024, 16, false, false));
    std::string data;
    EXPECT_EQ(keep.Read(1, &data), 200) << "a writer that starts again finds its entries";
  }
  CKeyValue clear;
  ASSERT_TRUE(clear.Init(base_, 4, 256, 8, 1024, 16, false, true));
  std::string data;
  EXPECT_EQ(clear.Read(1, &data), -602);
  EXPECT_EQ(clear.info_map().links().used_buffers(), 0u);
  EXPECT_EQ(clear.data_map().links().used_buffers(), 0u);

  for (const auto& n : names_) shmc::RemoveSegment(n);
  CKeyValue reader;
  EXPECT_FALSE(reader.Init(base_, 4, 256, 8, 1024, 16, true, false)) << "read-only on missing segments";
}

}  // namespace
