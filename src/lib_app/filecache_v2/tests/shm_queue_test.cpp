#include <cstring>
#include <string>

#include "shmc/shm_queue.h"
#include "test_support.h"

namespace {

using shmc::ShmQueue;

class filecache_ShmQueue : public ::testing::Test {
 protected:
  void SetUp() override { shmc::RemoveSegment(name_); }
  const std::string name_ = fctest::TestKey(20);
  fctest::SegmentGuard guard_{{name_}};
};

TEST_F(filecache_ShmQueue, SizesAndHead) {
  ShmQueue q;
  EXPECT_FALSE(q.InitForWrite(name_, 1000)) << "below 1024";
  ASSERT_TRUE(q.InitForWrite(name_, 1024));
  EXPECT_EQ(q.data_size(), 1024u);
  shmc::impl::SVIPCShmAlloc<false> alloc;
  size_t real = 0;
  auto* head = static_cast<const shmc::QueueHead*>(alloc.Attach(name_, 0, shmc::kAttachReadOnly, &real));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(real, 1152u);
  EXPECT_EQ(memcmp(&head->magic, "Queue\0\0\0", 8), 0);
  EXPECT_EQ(head->version, 1);
  EXPECT_EQ(head->head_size, 128u);
  EXPECT_EQ(head->align_size, 64u);
  EXPECT_EQ(head->data_size, 1024u);
  alloc.Detach(const_cast<shmc::QueueHead*>(head), real);

  ShmQueue odd;
  const std::string odd_name = fctest::TestKey(21);
  fctest::SegmentGuard g({odd_name});
  ASSERT_TRUE(odd.InitForWrite(odd_name, 3200));
  EXPECT_EQ(odd.data_size(), 3200u);
  ShmQueue odd2;
  const std::string odd2_name = fctest::TestKey(22);
  fctest::SegmentGuard g2({odd2_name});
  ASSERT_TRUE(odd2.InitForWrite(odd2_name, 2049));
  EXPECT_EQ(odd2.data_size(), 2112u);
}

TEST_F(filecache_ShmQueue, FullQueueRefusesUntilARecordIsRead) {
  ShmQueue w, r;
  ASSERT_TRUE(w.InitForWrite(name_, 2048));
  ASSERT_TRUE(r.InitForRead(name_));
  char rec[56];
  for (int i = 0; i < 31; ++i) {
    memset(rec, i, sizeof(rec));
    ASSERT_TRUE(w.Push(rec, sizeof(rec))) << i;
  }
  EXPECT_FALSE(w.Push(rec, sizeof(rec))) << "the 32nd does not fit";
  char out[64];
  ASSERT_EQ(r.Pop(out, sizeof(out)), 56);
  EXPECT_EQ(out[0], 0);
  // The next node would wrap to offset 0 and end exactly at the head, which
  // would make the full queue look empty: it needs one more free unit.
  EXPECT_FALSE(w.Push(rec, sizeof(rec)));
  ASSERT_EQ(r.Pop(out, sizeof(out)), 56);
  EXPECT_EQ(out[0], 1);
  memset(rec, 99, sizeof(rec));
  EXPECT_TRUE(w.Push(rec, sizeof(rec)));
  for (int i = 2; i < 31; ++i) {
    ASSERT_EQ(r.Pop(out, sizeof(out)), 56) << i;
    EXPECT_EQ(out[55], static_cast<char>(i));
  }
  ASSERT_EQ(r.Pop(out, sizeof(out)), 56) << "after the wrap node";
  EXPECT_EQ(out[0], 99);
  EXPECT_EQ(r.Pop(out, sizeof(out)), shmc::kQueueEmpty);
}

TEST_F(filecache_ShmQueue, RecordsWrapThroughAWrapNodeAndKeepTheirBytes) {
  ShmQueue w, r;
  ASSERT_TRUE(w.InitForWrite(name_, 1024));
  ASSERT_TRUE(r.InitForRead(name_));
  // Zero-length records take one node and read back empty.
  ASSERT_TRUE(w.Push(nullptr, 0));
  char out[1024];
  EXPECT_EQ(r.Pop(out, sizeof(out)), 0);
  std::string big(300, 'b');
  for (int round = 0; round < 20; ++round) {
    for (auto& c : big) c = static_cast<char>('a' + round);
    ASSERT_TRUE(w.Push(big.data(), big.size())) << round;
    // One byte too short: refused, and the record stays for the next try.
    EXPECT_EQ(r.Pop(out, big.size() - 1), shmc::kQueueTooSmall);
    ASSERT_EQ(r.Pop(out, sizeof(out)), 300) << round;
    EXPECT_EQ(std::string(out, 300), big);
  }
  // Consuming without a buffer.
  ASSERT_TRUE(w.Push(big.data(), big.size()));
  EXPECT_EQ(r.Pop(nullptr, 0), 300);
  EXPECT_EQ(r.Pop(out, sizeof(out)), shmc::kQueueEmpty);
  EXPECT_FALSE(w.Push(big.data(), SIZE_MAX)) << "a length that would wrap";
  EXPECT_FALSE(w.Push(big.data(), 1024)) << "larger than the area";
}

TEST_F(filecache_ShmQueue, ReaderRefusesForeignOrDamagedSegments) {
  ShmQueue r;
  EXPECT_FALSE(r.InitForRead(name_)) << "missing";
  ShmQueue w;
  ASSERT_TRUE(w.InitForWrite(name_, 1024));
  ASSERT_TRUE(w.Push("hello", 5));
  shmc::impl::SVIPCShmAlloc<false> alloc;
  size_t real = 0;
  char* seg = static_cast<char*>(alloc.Attach(name_, 0, 0, &real));
  ASSERT_NE(seg, nullptr);
  auto* head = reinterpret_cast<shmc::QueueHead*>(seg);

  head->magic ^= 0xFF;
  EXPECT_FALSE(ShmQueue().InitForRead(name_));
  head->magic ^= 0xFF;
  head->tail_pos = 70;  // not a multiple of 64
  EXPECT_FALSE(ShmQueue().InitForRead(name_));
  head->tail_pos = 64;

  // A node whose length runs past the written part is refused, not copied.
  ShmQueue ok;
  ASSERT_TRUE(ok.InitForRead(name_));
  auto* node = reinterpret_cast<shmc::QueueNodeHead*>(seg + 128);
  node->len = 0xFFFFFFF0u;
  char out[64];
  EXPECT_EQ(ok.Pop(out, sizeof(out)), shmc::kQueueBadNode);
  node->len = 5;
  node->start_tag = 0x1234;
  EXPECT_EQ(ok.Pop(out, sizeof(out)), shmc::kQueueBadNode);
  node->start_tag = shmc::kQueueStartTag;
  EXPECT_EQ(ok.Pop(out, sizeof(out)), 5);
  alloc.Detach(seg, real);
}

}  // namespace
