// Writers and readers in separate processes, as the daemons use the
// containers: every record or value a reader gets back must be exactly what a
// writer wrote, however the writer races ahead.
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sched.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cache/cowmr_queue.h"
#include "cache/key_value.h"
#include "shmc/shm_sync_buf.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A payload that proves itself: tag, length and CRC of the body, then a body
// derived from the tag.
constexpr size_t kHeader = 16;

std::string MakeRecord(uint64_t tag, size_t len) {
  if (len < kHeader) len = kHeader;
  std::string s(len, '\0');
  for (size_t i = kHeader; i < len; ++i) s[i] = static_cast<char>((tag * 7 + i * 131) ^ (i >> 8));
  uint32_t n = static_cast<uint32_t>(len);
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data() + kHeader),
                                             static_cast<uInt>(len - kHeader)));
  memcpy(&s[0], &tag, 8);
  memcpy(&s[8], &n, 4);
  memcpy(&s[12], &crc, 4);
  return s;
}

// True when the bytes are a whole record; its tag goes to *tag.
bool CheckRecord(const char* p, size_t len, uint64_t* tag) {
  if (len < kHeader) return false;
  uint32_t n, crc;
  memcpy(tag, p, 8);
  memcpy(&n, p + 8, 4);
  memcpy(&crc, p + 12, 4);
  if (n != len) return false;
  if (crc32(0, reinterpret_cast<const Bytef*>(p + kHeader), static_cast<uInt>(len - kHeader)) != crc) return false;
  for (size_t i = kHeader; i < len; ++i) {
    if (p[i] != static_cast<char>((*tag * 7 + i * 131) ^ (i >> 8))) return false;
  }
  return true;
}

constexpr uint64_t kEndTag = ~uint64_t(0);

// Follows the ring by sequence number until the end record; skips what the
// writer dropped.  Returns 0 when every record read was intact and in order.
int FollowBySeq(const std::string& name, size_t max_len, long* read_count, long* skipped) {
  shmc::ShmSyncBuf r;
  auto deadline = Clock::now() + std::chrono::seconds(120);
  while (!r.InitForRead(name)) {
    if (Clock::now() > deadline) return 10;
    sched_yield();
  }
  std::vector<char> buf(max_len);
  uint64_t seq = r.next_seq();
  shmc::SyncNodeHead oldest;
  if (r.GetSyncNodeHead(r.read_iter().pos, &oldest)) seq = oldest.seq;
  uint64_t last_tag = 0;
  bool have_last = false;
  while (Clock::now() < deadline) {
    if (seq >= r.next_seq()) {
      sched_yield();
      continue;
    }
    shmc::SyncIter it;
    if (!r.FindBySeq(seq, &it)) {
      if (r.GetSyncNodeHead(r.read_iter().pos, &oldest) && oldest.seq > seq) {
        *skipped += static_cast<long>(oldest.seq - seq);
        seq = oldest.seq;
      }
      continue;
    }
    shmc::SyncMeta meta;
    size_t len = buf.size();
    int rc = r.Read(it, &meta, buf.data(), &len);
    if (rc != 1) continue;  // overwritten meanwhile: look again
    uint64_t tag;
    if (meta.seq != seq || !CheckRecord(buf.data(), len, &tag)) {
      fprintf(stderr, "seq reader: bad record seq %llu len %zu\n", static_cast<unsigned long long>(seq), len);
      return 1;
    }
    if (tag == kEndTag) return 0;
    if (have_last && tag <= last_tag) return 2;
    last_tag = tag;
    have_last = true;
    ++*read_count;
    ++seq;
  }
  return 11;
}

class filecache_MultiProcess : public ::testing::Test {};

TEST_F(filecache_MultiProcess, RingWriterAndTwoReadersAcrossManyWraps) {
  const std::string name = fctest::TestKey(30);
  fctest::SegmentGuard guard({name});
  shmc::RemoveSegment(name);
  constexpr uint32_t kDataSize = 65536;
  constexpr int kRecords = 30000;
  constexpr size_t kMaxLen = 9000;
  uint64_t first_seq;
  {
    shmc::ShmSyncBuf create;
    ASSERT_TRUE(create.InitForWrite(name, kDataSize));
    first_seq = create.next_seq();
  }
  const uint64_t base_us = 1700000000ull * 1000000;

  pid_t by_seq = fctest::Spawn([&] {
    long n = 0, skipped = 0;
    int rc = FollowBySeq(name, kMaxLen, &n, &skipped);
    fprintf(stderr, "seq reader: %ld records, %ld skipped\n", n, skipped);
    return rc == 0 && n < 10 ? 3 : rc;
  });
  pid_t by_time = fctest::Spawn([&] {
    cache::CowmrQueue q;
    auto deadline = Clock::now() + std::chrono::seconds(120);
    if (!q.InitForRead(name.c_str())) return 10;
    std::vector<char> buf(kMaxLen);
    uint64_t t = 0, last = 0;
    long n = 0;
    while (Clock::now() < deadline) {
      uint64_t ask = t;
      int rc = q.Read(t, buf.data(), static_cast<int>(buf.size()));
      if (rc < 0) {
        t = ask;
        sched_yield();
        continue;
      }
      uint64_t tag;
      if (!CheckRecord(buf.data(), static_cast<size_t>(rc), &tag)) {
        fprintf(stderr, "time reader: bad record at %llu\n", static_cast<unsigned long long>(t));
        return 1;
      }
      if (tag == kEndTag) {
        fprintf(stderr, "time reader: %ld records\n", n);
        return n < 10 ? 3 : 0;
      }
      // The stamp is the one the writer gave this very record.
      if (t != base_us + tag * 10 || (n > 0 && t <= last) || t < ask) return 2;
      last = t;
      ++n;
      ++t;
    }
    return 11;
  });
  pid_t writer = fctest::Spawn([&] {
    cache::CowmrQueue q;
    if (!q.InitForWrite(name.c_str(), kDataSize)) return 10;
    uint64_t bytes = 0;
    for (int i = 1; i <= kRecords; ++i) {
      size_t len = kHeader + (static_cast<size_t>(i) * 7919) % (kMaxLen - kHeader);
      std::string rec = MakeRecord(static_cast<uint64_t>(i), len);
      if (q.Write(base_us + static_cast<uint64_t>(i) * 10, rec.data(), static_cast<int>(rec.size())) !=
          static_cast<int>(rec.size()))
        return 1;
      bytes += rec.size();
      if (i % 64 == 0) sched_yield();
    }
    std::string end = MakeRecord(kEndTag, kHeader);
    if (q.Write(base_us + (kRecords + 1ull) * 10, end.data(), static_cast<int>(end.size())) != 16) return 1;
    fprintf(stderr, "writer: %llu bytes through %u, %llu wraps\n", static_cast<unsigned long long>(bytes),
            kDataSize, static_cast<unsigned long long>(bytes / kDataSize));
    return bytes / kDataSize >= 100 ? 0 : 4;
  });
  EXPECT_EQ(fctest::Wait(writer), 0);
  EXPECT_EQ(fctest::Wait(by_seq), 0);
  EXPECT_EQ(fctest::Wait(by_time), 0);

  shmc::ShmSyncBuf check;
  ASSERT_TRUE(check.InitForRead(name));
  EXPECT_EQ(check.next_seq() - first_seq, static_cast<uint64_t>(kRecords) + 1);
}

TEST_F(filecache_MultiProcess, TwoWritersShareTheOverlayRing) {
  FCTEST_REQUIRE_PRIVATE_IPC();
  const std::string name = "0x600000";
  fctest::SegmentGuard guard({name});
  constexpr int kPerWriter = 20000;
  constexpr size_t kMaxLen = 5000;

  // Both writers attach at once, as analyzer_app and avcore_app_v2 do at boot.
  auto write = [&](uint64_t writer_id) {
    return [=] {
      cache::CowmrQueue q;
      auto deadline = Clock::now() + std::chrono::seconds(30);
      while (!q.InitForWrite(name.c_str(), 21504)) {
        if (Clock::now() > deadline) return 10;
      }
      for (int i = 1; i <= kPerWriter; ++i) {
        size_t len = kHeader + (static_cast<size_t>(i) * 613 + writer_id * 101) % (kMaxLen - kHeader);
        std::string rec = MakeRecord(writer_id << 32 | static_cast<uint64_t>(i), len);
        if (q.Write(static_cast<uint64_t>(i), rec.data(), static_cast<int>(rec.size())) < 0) return 1;
      }
      return 0;
    };
  };
  // Set by the parent once both writers have exited.
  auto* writers_done = fctest::SharedScratch<int>();
  ASSERT_NE(writers_done, nullptr);
  pid_t reader = fctest::Spawn([&] {
    shmc::ShmSyncBuf r;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!r.InitForRead(name)) {
      if (Clock::now() > deadline) return 10;
      sched_yield();
    }
    std::vector<char> buf(kMaxLen);
    uint64_t seq = r.next_seq();
    uint64_t last[3] = {0, 0, 0};
    long n = 0;
    shmc::SyncNodeHead oldest;
    while (Clock::now() < deadline) {
      if (seq >= r.next_seq()) {
        if (__atomic_load_n(writers_done, __ATOMIC_ACQUIRE)) break;
        sched_yield();
        continue;
      }
      shmc::SyncIter it;
      if (!r.FindBySeq(seq, &it)) {
        if (r.GetSyncNodeHead(r.read_iter().pos, &oldest) && oldest.seq > seq) seq = oldest.seq;
        continue;
      }
      shmc::SyncMeta meta;
      size_t len = buf.size();
      if (r.Read(it, &meta, buf.data(), &len) != 1) continue;
      uint64_t tag;
      if (!CheckRecord(buf.data(), len, &tag)) {
        fprintf(stderr, "overlay reader: torn record seq %llu\n", static_cast<unsigned long long>(seq));
        return 1;
      }
      uint64_t w = tag >> 32, i = tag & 0xFFFFFFFFu;
      if (w < 1 || w > 2 || i <= last[w]) return 2;
      last[w] = i;
      ++n;
      ++seq;
    }
    fprintf(stderr, "overlay reader: %ld records\n", n);
    return 0;
  });
  pid_t w1 = fctest::Spawn(write(1));
  pid_t w2 = fctest::Spawn(write(2));
  EXPECT_EQ(fctest::Wait(w1), 0);
  EXPECT_EQ(fctest::Wait(w2), 0);
  __atomic_store_n(writers_done, 1, __ATOMIC_RELEASE);
  EXPECT_EQ(fctest::Wait(reader), 0);
  munmap(writers_done, sizeof(int));

  // `ipcs -m` shows the documented key with the ring's size, owner-only.
  FILE* p = popen("ipcs -m", "r");
  ASSERT_NE(p, nullptr);
  std::string listing;
  char line[512];
  while (fgets(line, sizeof(line), p) != nullptr) listing += line;
  pclose(p);
  size_t at = listing.find("0x00600000");
  ASSERT_NE(at, std::string::npos) << listing;
  std::string row = listing.substr(at, listing.find('\n', at) - at);
  EXPECT_NE(row.find(" 600 "), std::string::npos) << row;
  EXPECT_NE(row.find(" 24320 "), std::string::npos) << row;

  // No push was lost or doubled: the sequence advanced once per record.
  shmc::impl::SVIPCShmAlloc<false> alloc;
  size_t real = 0;
  auto* head = static_cast<const shmc::SyncBufHead*>(alloc.Attach(name, 0, shmc::kAttachReadOnly, &real));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->next_seq - (head->create_time << 32), 2u * kPerWriter);
  EXPECT_EQ(head->writer_lock, shmc::kSyncLockReady);
  alloc.Detach(const_cast<shmc::SyncBufHead*>(head), real);
  // Every record from the read position on is whole.
  shmc::ShmSyncBuf r;
  ASSERT_TRUE(r.InitForRead(name));
  shmc::SyncNodeHead oldest;
  ASSERT_TRUE(r.GetSyncNodeHead(r.read_iter().pos, &oldest));
  std::vector<char> buf(kMaxLen);
  for (uint64_t s = oldest.seq; s < r.next_seq(); ++s) {
    shmc::SyncIter it;
    ASSERT_TRUE(r.FindBySeq(s, &it));
    shmc::SyncMeta meta;
    size_t len = buf.size();
    ASSERT_EQ(r.Read(it, &meta, buf.data(), &len), 1);
    uint64_t tag;
    EXPECT_TRUE(CheckRecord(buf.data(), len, &tag)) << s;
  }
}

// Counts, across processes, the pushes that found the writers' lock left
// behind by a dead holder.
int* g_recoveries = nullptr;
void CountRecoveries(int, const char* text) {
  if (g_recoveries != nullptr && strstr(text, "died inside a push") != nullptr)
    __atomic_add_fetch(g_recoveries, 1, __ATOMIC_RELAXED);
}

// Every record from the read position to the write position is whole, and
// the sequence numbers run without a gap.
void ExpectWholeRing(const std::string& name, size_t max_len) {
  shmc::ShmSyncBuf r;
  ASSERT_TRUE(r.InitForRead(name));
  shmc::SyncNodeHead oldest;
  ASSERT_TRUE(r.GetSyncNodeHead(r.read_iter().pos, &oldest));
  std::vector<char> buf(max_len);
  for (uint64_t s = oldest.seq; s < r.next_seq(); ++s) {
    shmc::SyncIter it;
    ASSERT_TRUE(r.FindBySeq(s, &it)) << s - oldest.seq;
    shmc::SyncMeta meta;
    size_t len = buf.size();
    ASSERT_EQ(r.Read(it, &meta, buf.data(), &len), 1);
    uint64_t tag;
    EXPECT_TRUE(CheckRecord(buf.data(), len, &tag)) << s;
  }
}

// Waits for a child for up to `seconds`; a child still running then is killed
// and reported as -2 (a push that never returns).
int WaitOrKill(pid_t pid, int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    usleep(1000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A writer that pushes ready-made records as fast as it can, until killed.
// The records sit in a shared file mapping whose pages are dropped before
// every push, so each push enters the kernel (page faults) while it copies:
// a kill is delivered on such a return as often as anywhere else.
int PushForEver(const std::string& name, uint32_t data_size, const std::vector<std::string>& recs) {
  shmc::ShmSyncBuf w;
  if (!w.InitForWrite(name, data_size)) return 10;
  size_t total = 0;
  for (const auto& r : recs) total += r.size();
  int fd = memfd_create("records", 0);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(total)) != 0) return 11;
  auto* base = static_cast<char*>(mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (base == MAP_FAILED) return 12;
  std::vector<std::pair<size_t, size_t>> at;
  for (size_t off = 0, i = 0; i < recs.size(); off += recs[i].size(), ++i) {
    memcpy(base + off, recs[i].data(), recs[i].size());
    at.emplace_back(off, recs[i].size());
  }
  for (uint32_t i = 0;; ++i) {
    madvise(base, total, MADV_DONTNEED);
    const auto& r = at[i % at.size()];
    if (!w.Push(base + r.first, r.second, shmc::SyncStamp{1, i})) return 1;
  }
}

// Returns once the ring's writer has pushed `count` more records.
void WaitForPushes(const std::string& name, uint64_t count) {
  shmc::ShmSyncBuf r;
  ASSERT_TRUE(r.InitForRead(name));
  const uint64_t start = r.next_seq();
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (r.next_seq() - start < count && Clock::now() < deadline) sched_yield();
}

std::vector<std::string> BigRecords() {
  std::vector<std::string> recs;
  for (uint64_t t = 1; t <= 8; ++t) recs.push_back(MakeRecord(t, 4000 + 1000 * t));
  return recs;
}

TEST_F(filecache_MultiProcess, WritersKilledInsidePushesStopNoOneAndTearNothing) {
  const std::string name = fctest::TestKey(31);
  fctest::SegmentGuard guard({name});
  shmc::RemoveSegment(name);
  constexpr uint32_t kDataSize = 65536;
  const std::vector<std::string> recs = BigRecords();
  g_recoveries = fctest::SharedScratch<int>();
  ASSERT_NE(g_recoveries, nullptr);
  shmc::impl::Utils<>::log_level = shmc::kLogWarning;
  shmc::impl::Utils<>::log_func = &CountRecoveries;
  {
    shmc::ShmSyncBuf create;
    ASSERT_TRUE(create.InitForWrite(name, kDataSize));
  }
  // Nearly all of the writer's time is spent inside Push, so most kills land
  // while it holds the lock, at every step of a push.
  for (int round = 0; round < 30; ++round) {
    pid_t w = fctest::Spawn([&] { return PushForEver(name, kDataSize, recs); });
    WaitForPushes(name, 20);
    usleep((round * 397) % 1000);
    kill(w, SIGKILL);
    EXPECT_EQ(fctest::Wait(w), -1);
    // The next writer gets the lock, and readers still find only whole records.
    pid_t next = fctest::Spawn([&] {
      shmc::ShmSyncBuf w2;
      return w2.InitForWrite(name, kDataSize) && w2.Push(recs[0].data(), recs[0].size(), shmc::SyncStamp()) ? 0 : 1;
    });
    ASSERT_EQ(WaitOrKill(next, 10), 0) << "round " << round;
    ExpectWholeRing(name, 16384);
  }
  fprintf(stderr, "%d of 30 kills landed inside a push\n", *g_recoveries);
  EXPECT_GT(*g_recoveries, 0);
  shmc::impl::Utils<>::log_func = nullptr;
  munmap(g_recoveries, sizeof(int));
  g_recoveries = nullptr;
}

// The failure of a lock that trusts process ids: the holder died inside a
// push and a live process now has its id.  Each writer here is process 1 of
// a fresh PID namespace, so every restarted writer has its dead
// predecessor's id.
TEST_F(filecache_MultiProcess, RestartedWriterWithTheDeadWritersPidPushes) {
  const std::string name = fctest::TestKey(32);
  fctest::SegmentGuard guard({name});
  shmc::RemoveSegment(name);
  constexpr uint32_t kDataSize = 65536;
  const std::vector<std::string> recs = BigRecords();
  auto* inner = fctest::SharedScratch<pid_t>();
  ASSERT_NE(inner, nullptr);
  {
    shmc::ShmSyncBuf create;
    ASSERT_TRUE(create.InitForWrite(name, kDataSize));
  }
  // Runs fn as process 1 of a new PID namespace; *inner gets its id outside.
  auto as_pid1 = [&](std::function<int()> fn) {
    return fctest::Spawn([&, fn] {
      if (unshare(CLONE_NEWPID) != 0) return 77;
      pid_t p = fctest::Spawn([&] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a writer that hangs goes with the test's kill
        return getpid() == 1 ? fn() : 78;
      });
      __atomic_store_n(inner, p, __ATOMIC_RELEASE);
      int rc = fctest::Wait(p);
      return rc == -1 ? 0 : rc;  // killed by the test: fine
    });
  };
  for (int round = 0; round < 5; ++round) {
    __atomic_store_n(inner, 0, __ATOMIC_RELEASE);
    pid_t outer = as_pid1([&] { return PushForEver(name, kDataSize, recs); });
    while (__atomic_load_n(inner, __ATOMIC_ACQUIRE) == 0 && waitpid(outer, nullptr, WNOHANG) == 0) usleep(100);
    pid_t writer = __atomic_load_n(inner, __ATOMIC_ACQUIRE);
    if (writer == 0) {
      int rc = fctest::Wait(outer);
      if (rc == 77) GTEST_SKIP() << "needs its own PID namespace (root)";
      FAIL() << "writer did not start: " << rc;
    }
    WaitForPushes(name, 20);
    usleep(round * 300);
    kill(writer, SIGKILL);
    fctest::Wait(outer);
    pid_t next = as_pid1([&] {
      shmc::ShmSyncBuf w;
      return w.InitForWrite(name, kDataSize) && w.Push(recs[1].data(), recs[1].size(), shmc::SyncStamp()) ? 0 : 1;
    });
    ASSERT_EQ(WaitOrKill(next, 10), 0) << "round " << round << ": the restarted writer's push never returned";
    ExpectWholeRing(name, 16384);
  }
  munmap(inner, sizeof(pid_t));
}

// A writer died after it published the sequence number of its record but
// before the write position: the next push either finishes that push (the
// record is whole) or takes the number back, so readers following by sequence
// number never wait for a record that cannot show.
TEST_F(filecache_MultiProcess, PushCutBetweenSequenceAndWritePositionIsMended) {
  struct Case {
    const char* what;
    bool tear_tail;       // the cut record's tail never reached the segment
    bool cut_kept;        // the cut record is readable afterwards
  };
  const Case cases[] = {{"whole record", false, true}, {"torn record", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = fctest::TestKey(33);
    fctest::SegmentGuard guard({name});
    shmc::RemoveSegment(name);
    shmc::ShmSyncBuf w;
    ASSERT_TRUE(w.InitForWrite(name, 21504));
    const std::string a = MakeRecord(1, 100), b = MakeRecord(2, 300), after = MakeRecord(3, 200);
    ASSERT_TRUE(w.Push(a.data(), a.size(), shmc::SyncStamp{1, 0}));
    const uint64_t wr_before = w.write_iter().pos, seq_b = w.next_seq();
    ASSERT_TRUE(w.Push(b.data(), b.size(), shmc::SyncStamp{2, 0}));

    shmc::impl::SVIPCShmAlloc<false> alloc;
    size_t real = 0;
    auto* head = static_cast<shmc::SyncBufHead*>(alloc.Attach(name, 0, 0, &real));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->writer_lock, shmc::kSyncLockReady);
    head->write_pos = wr_before;
    if (c.tear_tail) {
      char* data = reinterpret_cast<char*>(head) + 128 + 4 * head->index_num;
      memset(data + wr_before + 24 + 304, 0, 8);
    }
    // The cut writer dies holding the lock.
    pid_t holder = fctest::Spawn([&] {
      return pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(head->writer_mutex)) == 0 ? 0 : 1;
    });
    ASSERT_EQ(fctest::Wait(holder), 0);

    ASSERT_TRUE(w.Push(after.data(), after.size(), shmc::SyncStamp{3, 0}));
    shmc::ShmSyncBuf r;
    ASSERT_TRUE(r.InitForRead(name));
    std::vector<char> buf(1024);
    auto read_seq = [&](uint64_t s, uint64_t* tag) {
      shmc::SyncIter it;
      shmc::SyncMeta meta;
      size_t len = buf.size();
      return r.FindBySeq(s, &it) && r.Read(it, &meta, buf.data(), &len) == 1 && CheckRecord(buf.data(), len, tag);
    };
    uint64_t tag = 0;
    ASSERT_TRUE(read_seq(seq_b, &tag));
    EXPECT_EQ(tag, c.cut_kept ? 2u : 3u);
    if (c.cut_kept) {
      ASSERT_TRUE(read_seq(seq_b + 1, &tag));
      EXPECT_EQ(tag, 3u);
    }
    EXPECT_EQ(r.next_seq(), seq_b + (c.cut_kept ? 2 : 1));
    ExpectWholeRing(name, 1024);
    alloc.Detach(head, real);
  }
}

TEST_F(filecache_MultiProcess, KeyValueReaderNeverSeesForeignBytes) {
  const std::string base = fctest::TestBase(5);
  const std::vector<std::string> names{base + "10", base + "11", base + "20", base + "21"};
  for (const auto& n : names) shmc::RemoveSegment(n);
  fctest::SegmentGuard guard(names);
  constexpr uint64_t kKeys = 3000;
  {
    cache::CKeyValue create;
    ASSERT_TRUE(create.Init(base, 16, 64, 64, 1024, 48, false, true));
  }
  // The writer's newest key, so that a slow reader can catch up.
  auto* newest = fctest::SharedScratch<uint64_t>();
  ASSERT_NE(newest, nullptr);
  pid_t writer = fctest::Spawn([&] {
    cache::CKeyValue kv;
    if (!kv.Init(base, 16, 64, 64, 1024, 48, false, false)) return 10;
    for (uint64_t k = 1; k <= kKeys; ++k) {
      std::string info = MakeRecord(k, 16 + k % 40);
      std::string data = MakeRecord(k, 16 + (k * 4099) % 12000);
      if (kv.Write(k, info.data(), static_cast<int>(info.size()), data.data(), static_cast<int>(data.size()),
                   true) != 200)
        return 1;
      __atomic_store_n(newest, k, __ATOMIC_RELEASE);
    }
    return 0;
  });
  pid_t reader = fctest::Spawn([&] {
    cache::CKeyValue kv;
    if (!kv.Init(base, 0, 0, 0, 0, 0, true, false)) return 10;
    long hits = 0;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    uint64_t probe = 1;
    while (Clock::now() < deadline) {
      std::string info, data;
      int rc = kv.Read(probe, &info, &data);
      if (rc == 200) {
        uint64_t t1, t2;
        if (!CheckRecord(info.data(), info.size(), &t1) || !CheckRecord(data.data(), data.size(), &t2) ||
            t1 != probe || t2 != probe)
          return 1;
        ++hits;
        if (probe == kKeys) break;
        ++probe;
      } else if (rc != -602) {
        return 2;
      } else {
        // Evicted already (jump close to the newest key) or not written yet.
        uint64_t top = __atomic_load_n(newest, __ATOMIC_ACQUIRE);
        if (top > probe) probe = std::max(probe + 1, top > 2 ? top - 2 : 1);
        sched_yield();
      }
    }
    fprintf(stderr, "kv reader: %ld values\n", hits);
    return hits > 0 ? 0 : 3;
  });
  EXPECT_EQ(fctest::Wait(writer), 0);
  EXPECT_EQ(fctest::Wait(reader), 0);
  munmap(newest, sizeof(uint64_t));

  // The newest keys are there, the oldest were evicted.
  cache::CKeyValue kv;
  ASSERT_TRUE(kv.Init(base, 0, 0, 0, 0, 0, true, false));
  std::string d;
  EXPECT_EQ(kv.Read(kKeys, &d), 200);
  EXPECT_EQ(kv.Read(1, &d), -602);
}

}  // namespace
