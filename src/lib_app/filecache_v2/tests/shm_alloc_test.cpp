#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "shmc/shm_alloc.h"
#include "test_support.h"

namespace {

using shmc::impl::NameToKey;
using shmc::impl::SVIPCShmAlloc;
using shmc::impl::Utils;

TEST(filecache_ShmAlloc, SegmentNamesAreNumbersInCSyntax) {
  struct Case {
    const char* name;
    bool ok;
    uint32_t key;
  } cases[] = {
      {"0x600000", true, 0x600000},     {"6291456", true, 0x600000},   {"030000000", true, 0x600000},
      {"0x00300004", true, 0x300004},   {"0xFF0010", true, 0xFF0010},  {"0xffffffff", true, 0xFFFFFFFFu},
      {"abc", false, 0},                {"", false, 0},                {"0x60g", false, 0},
      {"12 ", false, 0},                {"0", false, 0},               {"-5", false, 0},
      {"0x100000000", false, 0},        {"0xFF00x", false, 0},
  };
  for (const auto& c : cases) {
    int32_t key = 0;
    EXPECT_EQ(NameToKey(c.name, &key), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(static_cast<uint32_t>(key), c.key) << c.name;
    }
  }
}

TEST(filecache_ShmAlloc, ErrorCodesFollowTheSystemErrors) {
  const std::string name = fctest::TestKey(1);
  fctest::SegmentGuard guard({name});
  SVIPCShmAlloc<false> alloc;
  shmc::RemoveSegment(name);

  EXPECT_EQ(alloc.Attach(name, 4096, 0), nullptr);
  EXPECT_EQ(alloc.last_errno(), shmc::kErrNotExist);

  EXPECT_EQ(alloc.Attach("not-a-number", 4096, shmc::kAttachCreate), nullptr);
  EXPECT_EQ(alloc.last_errno(), shmc::kErrBadName);

  size_t real = 0;
  void* p = alloc.Attach_ExclCreate(name, 4096, &real);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(real, 4096u);
  EXPECT_EQ(alloc.last_errno(), shmc::kErrOk);

  EXPECT_EQ(alloc.Attach_ExclCreate(name, 4096), nullptr);
  EXPECT_EQ(alloc.last_errno(), shmc::kErrAlreadyExist);

  // Asking an existing segment for more than it has.
  EXPECT_EQ(alloc.Attach(name, 8192, 0), nullptr);
  EXPECT_EQ(alloc.last_errno(), shmc::kErrSizeMismatch);

  // "0x..." and the decimal text name the same segment.
  const std::string decimal = std::to_string(std::stoul(name, nullptr, 16));
  void* q = alloc.Attach(decimal, 0, shmc::kAttachReadOnly, &real);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(real, 4096u);
  static_cast<char*>(p)[10] = 'x';
  EXPECT_EQ(static_cast<const char*>(q)[10], 'x');
  EXPECT_TRUE(alloc.Detach(q, real));
  EXPECT_TRUE(alloc.Detach(p, 4096));
  EXPECT_TRUE(alloc.Unlink(name));
  EXPECT_FALSE(alloc.Unlink(name));
  EXPECT_EQ(alloc.last_errno(), shmc::kErrNotExist);
}

TEST(filecache_ShmAlloc, SegmentsAreCreatedForTheOwnerOnly) {
  const std::string name = fctest::TestKey(2);
  fctest::SegmentGuard guard({name});
  SVIPCShmAlloc<false> alloc;
  void* p = alloc.Attach_ExclCreate(name, 1024);
  ASSERT_NE(p, nullptr);
  int32_t key = 0;
  ASSERT_TRUE(NameToKey(name, &key));
  struct shmid_ds ds;
  ASSERT_EQ(shmctl(shmget(key, 0, 0), IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
  alloc.Detach(p, 1024);
}

TEST(filecache_ShmAlloc, AutoCreateFollowsTheCreateFlags) {
  const std::string name = fctest::TestKey(3);
  fctest::SegmentGuard guard({name});
  SVIPCShmAlloc<false> alloc;
  bool created = false;

  void* p = alloc.Attach_AutoCreate(name, 2048, shmc::kCreateIfMissing, nullptr, &created);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(created);
  static_cast<char*>(p)[0] = 'A';
  alloc.Detach(p, 2048);

  // An existing segment is used as it is.
  p = alloc.Attach_AutoCreate(name, 2048, shmc::kCreateIfMissing, nullptr, &created);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(created);
  EXPECT_EQ(static_cast<char*>(p)[0], 'A');
  alloc.Detach(p, 2048);

  // Smaller than asked: an error, unless re-creation on failure is allowed.
  EXPECT_EQ(alloc.Attach_AutoCreate(name, 8192, shmc::kCreateIfMissing, nullptr, &created), nullptr);
  EXPECT_EQ(alloc.last_errno(), shmc::kErrSizeMismatch);
  size_t real = 0;
  p = alloc.Attach_AutoCreate(name, 8192, shmc::kCreateIfMissing | shmc::kCreateIfAttachFailed, &real, &created);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(real, 8192u);
  EXPECT_EQ(static_cast<char*>(p)[0], 0);
  alloc.Detach(p, real);

  // Force: always a fresh segment.
  p = alloc.Attach_AutoCreate(name, 1024, shmc::kCreateForce, &real, &created);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(real, 1024u);
  alloc.Detach(p, real);

  // Without the create bit a missing segment stays missing.
  ASSERT_TRUE(alloc.Unlink(name));
  EXPECT_EQ(alloc.Attach_AutoCreate(name, 1024, 0, nullptr, &created), nullptr);
  EXPECT_EQ(alloc.last_errno(), shmc::kErrNotExist);
}

std::vector<std::pair<int, std::string>>* g_lines;
void Collect(int level, const char* text) { g_lines->emplace_back(level, text); }

TEST(filecache_ShmAlloc, LogHookPassesLinesUpToItsLevel) {
  std::vector<std::pair<int, std::string>> lines;
  g_lines = &lines;
  auto saved_func = Utils<>::log_func;
  int saved_level = Utils<>::log_level;
  Utils<>::log_func = &Collect;
  Utils<>::log_level = shmc::kLogWarning;
  Utils<>::Log(shmc::kLogError, "e %d", 1);
  Utils<>::Log(shmc::kLogWarning, "w %s", "x");
  Utils<>::Log(shmc::kLogInfo, "dropped");
  Utils<>::log_func = saved_func;
  Utils<>::log_level = saved_level;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(1, std::string("e 1")));
  EXPECT_EQ(lines[1], std::make_pair(2, std::string("w x")));

  uint64_t magic = Utils<>::GenMagic("SyncBuf");
  EXPECT_EQ(memcmp(&magic, "SyncBuf\0", 8), 0);
  magic = Utils<>::GenMagic("HashTab2-and-more");
  EXPECT_EQ(memcmp(&magic, "HashTab2", 8), 0);
}

}  // namespace
