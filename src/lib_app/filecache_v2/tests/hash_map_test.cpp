#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "shmc/shm_hash_map.h"
#include "test_support.h"

namespace {

using shmc::HTNode;
using shmc::ShmHashMap;
using shmc::ShmHashTable;
using shmc::ShmLinkTable;

std::string Bytes(uint64_t tag, size_t len) {
  std::string s(len, '\0');
  for (size_t i = 0; i < len; ++i) s[i] = static_cast<char>((tag * 29 + i * 13 + (i >> 8)) & 0xFF);
  return s;
}

class filecache_HashMap : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& n : {table_name_, link_name_}) shmc::RemoveSegment(n);
  }
  // Base "0x7A03" -> tables "0x7A030" (hash table) and "0x7A031" (link table).
  const std::string base_ = fctest::TestBase(3);
  const std::string table_name_ = base_ + "0";
  const std::string link_name_ = base_ + "1";
  fctest::SegmentGuard guard_{{table_name_, link_name_}};
};

TEST(filecache_HashTableRows, CapacityWideningAndRows) {
  struct Case {
    uint32_t capacity;
    uint32_t first_row;
    std::vector<uint32_t> primes;  // empty: only the sums are checked
    uint32_t nodes;
    uint32_t usable;
  } cases[] = {
      {4, 40, {37, 23, 13, 7, 3, 2}, 92, 85},
      {49, 40, {37, 23, 13, 7, 3, 2}, 92, 85},
      {100, 80, {79, 47, 23, 13, 7, 5, 3}, 189, 177},
  };
  for (const auto& c : cases) {
    uint32_t b0 = 0, limit = 0;
    ASSERT_TRUE(ShmHashTable::PlanRows(c.capacity, &b0, &limit));
    EXPECT_EQ(b0, c.first_row) << c.capacity;
    uint32_t primes[100], starts[100], nodes = 0, usable = 0;
    uint32_t rows = ShmHashTable::BuildRows(b0, 60, limit, primes, starts, &nodes, &usable);
    EXPECT_EQ(std::vector<uint32_t>(primes, primes + rows), c.primes) << c.capacity;
    EXPECT_EQ(nodes, c.nodes) << c.capacity;
    EXPECT_EQ(usable, c.usable) << c.capacity;
  }
  uint32_t b0, limit;
  EXPECT_FALSE(ShmHashTable::PlanRows(0, &b0, &limit));
  EXPECT_FALSE(ShmHashTable::PlanRows(42949673, &b0, &limit));
  // Large capacities are limited to 3 * sqrt(rows) rows.
  ASSERT_TRUE(ShmHashTable::PlanRows(10000000, &b0, &limit));
  uint32_t primes[100], starts[100], nodes, usable;
  uint32_t rows = ShmHashTable::BuildRows(b0, 60, limit, primes, starts, &nodes, &usable);
  EXPECT_EQ(b0, 5000000u);
  EXPECT_LE(rows * rows, 9 * 30u);
}

TEST_F(filecache_HashMap, TablesHaveTheDocumentedSizes) {
  ShmHashMap m;
  ASSERT_TRUE(m.InitForWrite(base_, 4, 4096, 32));
  EXPECT_EQ(m.table().segment_size(), 1584u);
  EXPECT_EQ(m.table().capacity(), 85u);
  EXPECT_EQ(m.table().row_num(), 6u);
  EXPECT_EQ(m.links().block_size(), 4104u);
  EXPECT_EQ(m.links().block_num(), 33u);
  EXPECT_EQ(m.links().segment_size(), 135552u);
  EXPECT_EQ(m.links().free_blocks(), 32u);
  EXPECT_EQ(m.links().BlocksFor(4088), 1u);
  EXPECT_EQ(m.links().BlocksFor(4089), 2u);

  ASSERT_TRUE(m.Insert(1, Bytes(1, 4088).data(), 4088));
  EXPECT_EQ(m.links().free_blocks(), 31u);
  ASSERT_TRUE(m.Insert(2, Bytes(2, 4089).data(), 4089));
  EXPECT_EQ(m.links().free_blocks(), 29u);
  EXPECT_EQ(m.links().total_bytes(), 4088u + 4089u);
  EXPECT_EQ(m.links().used_buffers(), 2u);
}

TEST_F(filecache_HashMap, InsertFindReplaceErase) {
  ShmHashMap w, r;
  ASSERT_TRUE(w.InitForWrite(base_, 4, 100, 200));
  ASSERT_TRUE(r.InitForRead(base_));
  std::string out;
  for (uint64_t k = 1; k <= 20; ++k) ASSERT_TRUE(w.Insert(k << 33 | k, Bytes(k, k * 37).data(), k * 37)) << k;
  for (uint64_t k = 1; k <= 20; ++k) {
    ASSERT_TRUE(r.Find(k << 33 | k, &out)) << k;
    EXPECT_EQ(out, Bytes(k, k * 37));
  }
  // Same low 32 bits, other high bits: a different key.
  EXPECT_FALSE(r.Find(1ull << 34 | 1, &out));

  EXPECT_FALSE(w.Insert(1ull << 33 | 1, "x", 1)) << "exists, no replace";
  const uint32_t used = w.links().used_buffers();
  const uint32_t free_before = w.links().free_blocks();
  ASSERT_TRUE(w.Replace(1ull << 33 | 1, "new value", 9));
  EXPECT_EQ(w.links().used_buffers(), used) << "old buffer freed";
  EXPECT_EQ(w.links().free_blocks(), free_before);  // one block each
  ASSERT_TRUE(r.Find(1ull << 33 | 1, &out));
  EXPECT_EQ(out, "new value");

  ASSERT_TRUE(w.Erase(2ull << 33 | 2));
  EXPECT_FALSE(w.Erase(2ull << 33 | 2));
  EXPECT_FALSE(r.Find(2ull << 33 | 2, &out));
  EXPECT_EQ(w.links().used_buffers(), used - 1);
  // The freed node is taken again by the next key that maps to it.
  HTNode* slot = w.table().candidate(2ull << 33 | 2, 0);
  ASSERT_TRUE(w.Insert(2ull << 33 | 2, "again", 5));
  EXPECT_EQ(slot->key, 2ull << 33 | 2);
  EXPECT_NE(slot->val, 0u);

  EXPECT_FALSE(r.Insert(99, "x", 1)) << "read-only";
  EXPECT_FALSE(w.Insert(99, "x", 0)) << "empty value";
}

TEST_F(filecache_HashMap, LinkTableChainsAndFreesBlocks) {
  ShmHashMap w;
  ASSERT_TRUE(w.InitForWrite(base_, 4, 64, 10));  // K = 72, 10 blocks
  // The largest value fits all blocks; one byte more never fits.
  const size_t max = 10 * 64 - 8;
  EXPECT_TRUE(w.has_enough_capacity(max));
  EXPECT_FALSE(w.has_enough_capacity(max + 1));
  EXPECT_FALSE(w.Insert(1, Bytes(1, max + 1).data(), max + 1));
  ASSERT_TRUE(w.Insert(1, Bytes(1, max).data(), max));
  EXPECT_EQ(w.links().free_blocks(), 0u);
  EXPECT_FALSE(w.Insert(2, "x", 1)) << "no free block";
  std::string out;
  ASSERT_TRUE(w.Find(1, &out));
  EXPECT_EQ(out, Bytes(1, max));
  ASSERT_TRUE(w.Erase(1));
  EXPECT_EQ(w.links().free_blocks(), 10u);
  EXPECT_EQ(w.links().total_bytes(), 0u);
  // Sizes that would wrap a 32-bit count of blocks.
  EXPECT_FALSE(w.has_enough_capacity(SIZE_MAX));
  EXPECT_FALSE(w.Insert(3, "x", SIZE_MAX));
}

TEST_F(filecache_HashMap, OverwrittenValuesReadAsAbsent) {
  ShmHashMap w, r;
  ASSERT_TRUE(w.InitForWrite(base_, 4, 64, 10));
  ASSERT_TRUE(r.InitForRead(base_));
  ASSERT_TRUE(w.Insert(7, Bytes(7, 100).data(), 100));  // blocks 1 and 2
  shmc::impl::SVIPCShmAlloc<false> alloc;
  size_t real = 0;
  char* seg = static_cast<char*>(alloc.Attach(link_name_, 0, 0, &real));
  ASSERT_NE(seg, nullptr);
  char* first = seg + 120 + 72 * 1;
  std::string out;

  first[20] ^= 0x55;  // payload changed under the CRC
  EXPECT_FALSE(r.Find(7, &out));
  first[20] ^= 0x55;
  ASSERT_TRUE(r.Find(7, &out));

  char* second = seg + 120 + 72 * 2;
  uint32_t saved;
  memcpy(&saved, second + 4, 4);
  uint32_t other = saved + 1;
  memcpy(second + 4, &other, 4);  // second block now belongs to another buffer
  EXPECT_FALSE(r.Find(7, &out));
  memcpy(second + 4, &saved, 4);

  uint32_t huge = 0xFFFFFFF0u;
  memcpy(first + 8, &huge, 4);  // absurd total length
  EXPECT_FALSE(r.Find(7, &out));
  alloc.Detach(seg, real);
}

TEST_F(filecache_HashMap, TravelEraseIfVisitsEveryNodeAndResumes) {
  ShmHashMap w;
  ASSERT_TRUE(w.InitForWrite(base_, 4, 64, 64));
  for (uint64_t k = 1; k <= 30; ++k) ASSERT_TRUE(w.Insert(k, Bytes(k, 10).data(), 10));
  std::vector<uint64_t> seen;
  size_t erased = w.TravelEraseIf([&](uint64_t key, const std::string& v) {
    seen.push_back(key);
    EXPECT_EQ(v, Bytes(key, 10));
    return key % 2 == 0;
  });
  EXPECT_EQ(erased, 15u);
  EXPECT_EQ(seen.size(), 30u);
  std::string out;
  EXPECT_FALSE(w.Find(4, &out));
  EXPECT_TRUE(w.Find(5, &out));
  // With a limit the walk goes on where the last call stopped.
  size_t visited = 0, calls = 0;
  while (visited < w.table().capacity()) {
    visited += 10;
    ++calls;
    w.TravelEraseIf([](uint64_t, const std::string&) { return true; }, 10);
  }
  EXPECT_EQ(w.links().used_buffers(), 0u);
  EXPECT_EQ(calls, 9u);  // 85 nodes, 10 per call
}

TEST_F(filecache_HashMap, WriterChecksAnExistingTable) {
  {
    ShmHashMap w;
    ASSERT_TRUE(w.InitForWrite(base_, 4, 64, 10));
    ASSERT_TRUE(w.Insert(5, "five", 4));
  }
  ShmHashMap again;
  ASSERT_TRUE(again.InitForWrite(base_, 4, 64, 10));
  std::string out;
  ASSERT_TRUE(again.Find(5, &out)) << "entries survive a restart";
  EXPECT_EQ(out, "five");
  EXPECT_FALSE(ShmHashMap().InitForWrite(base_, 500, 64, 10)) << "other row layout";
  EXPECT_FALSE(ShmHashMap().InitForWrite(base_, 4, 128, 10)) << "other block size";

  // A free list that does not match its count is refused.
  shmc::impl::SVIPCShmAlloc<false> alloc;
  size_t real = 0;
  auto* head = static_cast<shmc::LinkTableHead*>(alloc.Attach(link_name_, 0, 0, &real));
  ASSERT_NE(head, nullptr);
  head->free_node_num += 1;
  ShmLinkTable lt;
  EXPECT_FALSE(lt.InitForWrite(link_name_, 64, 10));
  head->free_node_num -= 1;
  EXPECT_TRUE(lt.InitForWrite(link_name_, 64, 10));
  alloc.Detach(head, real);
}

}  // namespace
