#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "cache/cowmr_queue.h"
#include "shmc/shm_sync_buf.h"
#include "test_support.h"

namespace {

using shmc::ShmSyncBuf;
using shmc::SyncIter;
using shmc::SyncMeta;
using shmc::SyncStamp;

std::string Payload(uint64_t tag, size_t len) {
  std::string s(len, '\0');
  for (size_t i = 0; i < len; ++i) s[i] = static_cast<char>((tag * 131 + i * 7) & 0xFF);
  return s;
}

SyncStamp Stamp(uint32_t sec, uint32_t usec = 0) {
  SyncStamp ts;
  ts.sec = sec;
  ts.usec = usec;
  return ts;
}

class filecache_SyncBuf : public ::testing::Test {
 protected:
  void SetUp() override { shmc::RemoveSegment(name_); }
  // Reads the record at it completely.
  static int ReadAll(const ShmSyncBuf& rb, const SyncIter& it, SyncMeta* meta, std::string* out) {
    size_t len = 0;
    int rc = rb.Read(it, meta, nullptr, &len);
    if (rc != 1) return rc;
    out->assign(len, '\0');
    if (len == 0) return 1;
    rc = rb.Read(it, meta, &(*out)[0], &len);
    out->resize(len);
    return rc;
  }

  const std::string name_ = fctest::TestKey(10);
  fctest::SegmentGuard guard_{{name_}};
};

TEST_F(filecache_SyncBuf, NewRingHasTheDocumentedGeometryAndHead) {
  ShmSyncBuf w;
  time_t before = time(nullptr);
  ASSERT_TRUE(w.InitForWrite(name_, 21504));
  EXPECT_TRUE(w.created());
  EXPECT_EQ(w.data_size(), 21504u);
  EXPECT_EQ(w.index_num(), 672u);
  EXPECT_EQ(w.segment_size(), 128u + 4 * 672 + 21504);
  EXPECT_FALSE(w.InitForWrite(name_, 21504)) << "a second attach must fail";

  ShmSyncBuf r;
  ASSERT_TRUE(r.InitForRead(name_));
  const uint64_t first = r.next_seq();
  EXPECT_GE(first >> 32, static_cast<uint64_t>(before));
  EXPECT_LE(first >> 32, static_cast<uint64_t>(time(nullptr)));
  EXPECT_EQ(first & 0xFFFFFFFFu, 0u);

  // Odd sizes round the data area up to 8 and keep the index even.
  ShmSyncBuf odd;
  const std::string odd_name = fctest::TestKey(11);
  fctest::SegmentGuard g({odd_name});
  ASSERT_TRUE(odd.InitForWrite(odd_name, 20001));
  EXPECT_EQ(odd.data_size(), 20008u);
  EXPECT_EQ(odd.index_num(), 626u);  // (20008 / 32 + 1) rounded down to even
}

TEST_F(filecache_SyncBuf, RecordSizeLimitCannotBeFooledByHugeLengths) {
  ShmSyncBuf w;
  ASSERT_TRUE(w.InitForWrite(name_, 21504));
  std::string big(6000, 'x');
  struct Case {
    size_t len;
    bool ok;
  } cases[] = {
      // 21504 - 16416 = 5088 passes the first check, but a record must leave
      // 16384 bytes free after it and one byte of the ring is never used.
      {5080, true}, {5073, true}, {5081, false}, {5088, false}, {5089, false}, {0, true},
      // Lengths that would wrap when rounded up or when 16416 is added.
      {SIZE_MAX, false}, {SIZE_MAX - 6, false}, {SIZE_MAX - 16415, false}, {0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    uint64_t before = w.next_seq();
    EXPECT_EQ(w.Push(big.data(), c.len, Stamp(1)), c.ok) << c.len;
    EXPECT_EQ(w.next_seq(), before + (c.ok ? 1 : 0)) << c.len;
  }
}

TEST_F(filecache_SyncBuf, RecordsAreFoundBySequenceAndReadBack) {
  ShmSyncBuf w;
  ASSERT_TRUE(w.InitForWrite(name_, 21504));
  ShmSyncBuf r;
  ASSERT_TRUE(r.InitForRead(name_));
  const uint64_t first = r.next_seq();

  // Nothing yet: the reader sits at the write position.
  SyncMeta meta;
  size_t len = 100;
  char buf[100];
  EXPECT_EQ(r.Read(r.write_iter(), &meta, buf, &len), 0);
  EXPECT_EQ(meta.seq, first);

  for (uint32_t i = 0; i < 3; ++i) {
    std::string p = Payload(i, 100 + i);
    ASSERT_TRUE(w.Push(p.data(), p.size(), Stamp(1000 + i, i)));
  }
  for (uint32_t i = 0; i < 3; ++i) {
    SyncIter it;
    ASSERT_TRUE(r.FindBySeq(first + i, &it));
    std::string out;
    ASSERT_EQ(ReadAll(r, it, &meta, &out), 1);
    EXPECT_EQ(out, Payload(i, 100 + i));
    EXPECT_EQ(meta.seq, first + i);
    EXPECT_EQ(meta.sec, 1000 + i);
    EXPECT_EQ(meta.usec, i);
  }
  SyncIter it;
  EXPECT_FALSE(r.FindBySeq(first + 3, &it)) << "not written yet";

  // A zero length asks for the record's length only; a short buffer is cut.
  ASSERT_TRUE(r.FindBySeq(first + 1, &it));
  len = 0;
  EXPECT_EQ(r.Read(it, &meta, nullptr, &len), 1);
  EXPECT_EQ(len, 101u);
  len = 10;
  EXPECT_EQ(r.Read(it, &meta, buf, &len), 1);
  EXPECT_EQ(len, 10u);
  EXPECT_EQ(std::string(buf, 10), Payload(1, 10));

  // Positions that hold no record head.
  SyncIter bad;
  bad.pos = it.pos + 8;
  len = sizeof(buf);
  EXPECT_EQ(r.Read(bad, &meta, buf, &len), -1);
  bad.pos = r.data_size() + 8;
  EXPECT_EQ(r.Read(bad, &meta, buf, &len), -1);
  EXPECT_FALSE(r.Push("x", 1, Stamp(1))) << "a read-only attach never writes";
}

TEST_F(filecache_SyncBuf, RingWrapsWithIntactPayloadsAndDropsTheOldest) {
  ShmSyncBuf w;
  ASSERT_TRUE(w.InitForWrite(name_, 21504));
  ShmSyncBuf r;
  ASSERT_TRUE(r.InitForRead(name_));
  const uint64_t first = r.next_seq();
  bool saw_wrapped_payload = false;
  for (uint32_t i = 0; i < 200; ++i) {
    size_t n = 1 + (i * 997) % 3000;
    std::string p = Payload(i, n);
    SyncIter at = w.write_iter();
    ASSERT_TRUE(w.Push(p.data(), p.size(), Stamp(5000 + i)));
    // A head never crosses the end of the data area.
    EXPECT_GE(w.data_size() - at.pos, 24u);
    if (at.pos + 24 + n > w.data_size()) saw_wrapped_payload = true;
    // The newest record always reads back intact, wrapped or not.
    SyncIter it;
    ASSERT_TRUE(r.FindBySeq(first + i, &it));
    EXPECT_EQ(it.pos, at.pos);
    std::string out;
    SyncMeta meta;
    ASSERT_EQ(ReadAll(r, it, &meta, &out), 1);
    ASSERT_EQ(out, p) << i;
    // At least 16384 bytes stay free after every push.
    uint64_t rd = r.read_iter().pos, wr = r.write_iter().pos, d = r.data_size();
    EXPECT_GE((d + rd - wr - 1) % d, 16384u);
  }
  EXPECT_TRUE(saw_wrapped_payload);
  SyncIter it;
  EXPECT_FALSE(r.FindBySeq(first, &it)) << "the oldest records were dropped";
}

TEST_F(filecache_SyncBuf, DroppedRecordJustBeforeTheReadPositionStaysReadable) {
  ShmSyncBuf w;
  ASSERT_TRUE(w.InitForWrite(name_, 21504));
  const uint64_t first = w.next_seq();
  // Five records of 1000 bytes, then one that forces the first one out.
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(w.Push(Payload(i, 1000).data(), 1000, Stamp(i)));
  SyncIter it;
  ASSERT_TRUE(w.FindBySeq(first, &it));
  ASSERT_TRUE(w.Push(Payload(9, 3000).data(), 3000, Stamp(9)));
  EXPECT_NE(w.read_iter().pos, it.pos) << "first record dropped";
  std::string out;
  SyncMeta meta;
  ASSERT_EQ(ReadAll(w, it, &meta, &out), 1);
  EXPECT_EQ(out, Payload(0, 1000));
}

TEST_F(filecache_SyncBuf, CowmrQueueReadsByMicrosecondStamps) {
  cache::CowmrQueue w, r;
  ASSERT_TRUE(w.InitForWrite(name_.c_str(), 21504));
  ASSERT_TRUE(r.InitForRead(name_.c_str()));
  char buf[64];
  uint64_t t = 0;
  EXPECT_EQ(r.Read(t, buf, sizeof(buf)), -602) << "empty";

  const uint64_t base = 1700000000ull * 1000000;
  for (uint64_t i = 1; i <= 5; ++i) {
    std::string p = "rec" + std::to_string(i);
    EXPECT_EQ(w.Write(base + i * 700000, p.data(), static_cast<int>(p.size())), static_cast<int>(p.size()));
  }
  struct Case {
    uint64_t ask;
    int rc;
    uint64_t stamp;
    const char* text;
  } cases[] = {
      {0, 4, base + 700000, "rec1"},                  // older than all: the oldest
      {base + 700000, 4, base + 700000, "rec1"},      // exact stamp
      {base + 700001, 4, base + 1400000, "rec2"},     // last + 1: the next one
      {base + 2000000, 4, base + 2100000, "rec3"},    // crosses a second boundary
      {base + 3500000, 4, base + 3500000, "rec5"},
      {base + 3500001, -602, base + 3500001, ""},     // newer than all
  };
  for (const auto& c : cases) {
    uint64_t ts = c.ask;
    int rc = r.Read(ts, buf, sizeof(buf));
    EXPECT_EQ(rc, c.rc) << c.ask;
    EXPECT_EQ(ts, c.stamp) << c.ask;
    if (rc > 0) {
      EXPECT_EQ(std::string(buf, rc), c.text);
    }
  }
  // A following reader walks every record once with last + 1.
  std::vector<std::string> seen;
  for (uint64_t ts = 0;; ++ts) {
    int rc = r.Read(ts, buf, sizeof(buf));
    if (rc < 0) break;
    seen.emplace_back(buf, rc);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"rec1", "rec2", "rec3", "rec4", "rec5"}));
  EXPECT_EQ(w.Write(base, buf, -1), -603);
  EXPECT_EQ(w.Write(base, buf, 6000), -603);
}

TEST_F(filecache_SyncBuf, ReaderRefusesMissingOrInconsistentSegments) {
  ShmSyncBuf r;
  EXPECT_FALSE(r.InitForRead(name_)) << "missing";
  EXPECT_FALSE(r.InitForRead("zz")) << "bad name";

  ShmSyncBuf w;
  ASSERT_TRUE(w.InitForWrite(name_, 21504));
  shmc::impl::SVIPCShmAlloc<false> alloc;
  size_t real = 0;
  auto* head = static_cast<shmc::SyncBufHead*>(alloc.Attach(name_, 0, 0, &real));
  ASSERT_NE(head, nullptr);

  head->data_size += 8;  // no longer matches the segment
  EXPECT_FALSE(ShmSyncBuf().InitForRead(name_));
  head->data_size -= 8;
  head->version = 2;
  EXPECT_FALSE(ShmSyncBuf().InitForRead(name_));
  EXPECT_FALSE(ShmSyncBuf().InitForWrite(name_, 21504));
  head->version = 1;
  head->magic ^= 1;
  EXPECT_FALSE(ShmSyncBuf().InitForRead(name_));
  head->magic ^= 1;
  EXPECT_TRUE(ShmSyncBuf().InitForRead(name_));
  alloc.Detach(head, real);
}

TEST_F(filecache_SyncBuf, RestartedWriterContinuesTheRingItFinds) {
  uint64_t next = 0;
  {
    ShmSyncBuf w;
    ASSERT_TRUE(w.InitForWrite(name_, 21504));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.Push("abc", 3, Stamp(7)));
    next = w.next_seq();
  }
  ShmSyncBuf w;
  ASSERT_TRUE(w.InitForWrite(name_, 1024)) << "smaller request: the existing ring is used";
  EXPECT_FALSE(w.created());
  EXPECT_EQ(w.data_size(), 21504u);
  EXPECT_EQ(w.next_seq(), next);
  ASSERT_TRUE(w.Push("def", 3, Stamp(8)));
  SyncIter it;
  EXPECT_TRUE(w.FindBySeq(next - 3, &it));
  EXPECT_TRUE(w.FindBySeq(next, &it));

  ShmSyncBuf bigger;
  EXPECT_FALSE(bigger.InitForWrite(name_, 65536)) << "existing segment smaller than asked";
}

}  // namespace
