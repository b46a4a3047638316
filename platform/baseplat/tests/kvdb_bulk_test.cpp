// BACKUP and RESET of a few thousand keys: other clients are served while they run, and what
// clients write meanwhile is neither lost nor mixed into the wrong side of the operation.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvdb_test_support.h"

namespace {

using kvdbtest::Exists;
using kvdbtest::ReadWholeFile;

const int kKeys = 3000;

std::string Key(int i) { return "cfg_" + std::to_string(100000 + i); }

// Keys alternately from both ends of the sorted order, so that a writer hits keys the
// operation has already passed and keys it has yet to reach.
int Zigzag(int j) { return j % 2 == 0 ? j / 2 : kKeys - 1 - j / 2; }

class KvdbBulkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ASSERT_TRUE(server_.Start());
  }

  // Puts `prefix`-<i> under every key, straight into the files (the documented layout).
  void Fill(const std::string& prefix) {
    for (int i = 0; i < kKeys; ++i) {
      for (const char* tail : {"", "_bak"}) {
        std::ofstream f(server_.StoreFile("kvdb", Key(i) + tail), std::ios::binary);
        f << prefix << "-" << i;
      }
    }
  }

  std::string Saved(int i) {
    std::string v;
    return ReadWholeFile(server_.BackupFile("kvdb", Key(i)), &v) ? v : "(absent)";
  }

  // Runs `op` on its own client while `during` runs on this thread; `during` gets a flag that
  // turns true once the operation has answered.
  template <class Op, class During>
  bool Concurrently(Op op, During during) {
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread t([&] {
      auto c = server_.Client();
      c->SetTimeout(120000);
      ok = op(*c);
      done = true;
    });
    during(done);
    t.join();
    return ok;
  }

  // Thousands of files per test: in memory, which keeps the test fast.
  kvdbtest::MemTempDir tmp_;
  kvdbtest::StoreServer server_{tmp_.path()};
};

// The writer's operations form one sequence; the backup must hold the effect of a prefix of it
// (those handled before the backup began) and none of the rest.
TEST_F(KvdbBulkTest, BackupServesOthersAndSavesTheStoreAsItBegan) {
  Fill("old");
  auto writer = server_.Client();
  auto reader = server_.Client();
  int gets_while_running = 0, failures = 0, ops = 0;
  const bool ok = Concurrently([](cache::KvdbClient& c) { return c.BackupDatabase(); },
                               [&](const std::atomic<bool>& done) {
    std::string v;
    for (int j = 0; !done && j < kKeys; ++j) {
      if (!writer->Set(Key(Zigzag(j)), "new-" + std::to_string(Zigzag(j)))) ++failures;
      ++ops;
      if (!reader->Get(Key(Zigzag(kKeys - 1 - j)), v)) ++failures;
      if (!done) ++gets_while_running;
    }
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(failures, 0);
  // Other clients went on while the backup ran (they would queue behind it if they could not).
  EXPECT_GE(gets_while_running, 20);
  RecordProperty("gets_while_running", gets_while_running);
  RecordProperty("writes", ops);

  int prefix = 0;
  while (prefix < ops && Saved(Zigzag(prefix)) == "new-" + std::to_string(Zigzag(prefix))) ++prefix;
  for (int j = prefix; j < kKeys; ++j) {
    ASSERT_EQ(Saved(Zigzag(j)), "old-" + std::to_string(Zigzag(j)))
        << "write " << j << " is in the backup, write " << prefix << " is not";
  }
  // Nothing the writer wrote is lost from the store.
  std::string v;
  for (int j = 0; j < ops; ++j) {
    ASSERT_TRUE(reader->Get(Key(Zigzag(j)), v));
    ASSERT_EQ(v, "new-" + std::to_string(Zigzag(j)));
  }
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(server_.options().backup_root + "/kvdb/.tmp", ec));
}

// Writes handled after the reset began survive it; earlier ones are replaced by the saved
// values. A reader sees the store as the reset leaves it as soon as it has begun.
TEST_F(KvdbBulkTest, ResetServesOthersAndKeepsWritesMadeWhileItRuns) {
  Fill("def");
  auto c = server_.Client();
  c->SetTimeout(120000);
  ASSERT_TRUE(c->BackupDatabase());
  Fill("cur");
  {  // a key the saved content does not have, removed by the reset unless written again
    std::ofstream f(server_.StoreFile("kvdb", "extra"));
    f << "x";
  }
  auto writer = server_.Client();
  auto reader = server_.Client();
  int gets_while_running = 0, failures = 0, ops = 0;
  std::vector<std::string> seen;  // "cur" or "def" for each reader GET, in order
  const bool ok = Concurrently([](cache::KvdbClient& k) { return k.ResetDatabase(); },
                               [&](const std::atomic<bool>& done) {
    std::string v;
    for (int j = 0; !done && j < kKeys - 2; j += 2) {
      // The writer takes the even steps of the zigzag, the reader the odd ones.
      if (!writer->Set(Key(Zigzag(j)), "new-" + std::to_string(Zigzag(j)))) ++failures;
      ++ops;
      if (!reader->Get(Key(Zigzag(j + 1)), v)) {
        ++failures;
      } else {
        seen.push_back(v.substr(0, 3));
      }
      if (!done) ++gets_while_running;
    }
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(failures, 0);
  EXPECT_GE(gets_while_running, 20);
  RecordProperty("gets_while_running", gets_while_running);
  RecordProperty("writes", ops);

  // The reader never went back from the reset store to the old one.
  size_t first_def = 0;
  while (first_def < seen.size() && seen[first_def] == "cur") ++first_def;
  for (size_t g = first_def; g < seen.size(); ++g) ASSERT_EQ(seen[g], "def") << "read " << g;

  std::string v;
  int prefix = 0;  // writes made before the reset began: replaced by the saved value
  while (prefix < ops && c->Get(Key(Zigzag(2 * prefix)), v) &&
         v == "def-" + std::to_string(Zigzag(2 * prefix)))
    ++prefix;
  for (int w = prefix; w < ops; ++w) {
    ASSERT_TRUE(c->Get(Key(Zigzag(2 * w)), v));
    ASSERT_EQ(v, "new-" + std::to_string(Zigzag(2 * w)))
        << "write " << w << " lost to the reset, write " << prefix << " was not";
  }
  // Every key the writer did not touch has its saved value.
  for (int j = 0; j < kKeys; ++j) {
    if (j % 2 == 0 && j / 2 < ops) continue;
    ASSERT_TRUE(c->Get(Key(Zigzag(j)), v));
    ASSERT_EQ(v, "def-" + std::to_string(Zigzag(j)));
  }
  EXPECT_FALSE(Exists(server_.StoreFile("kvdb", "extra")));
  std::vector<std::string> keys;
  ASSERT_TRUE(c->ListKeys(keys));
  EXPECT_EQ(keys.size(), size_t(kKeys));
}

// While a reset runs, GET, LIST and DELETE answer for the store as the reset leaves it; a key
// written or deleted meanwhile keeps what the client did.
TEST_F(KvdbBulkTest, RequestsDuringAResetSeeTheResetStore) {
  Fill("def");
  auto c = server_.Client();
  c->SetTimeout(120000);
  ASSERT_TRUE(c->BackupDatabase());
  Fill("cur");
  {
    std::ofstream f(server_.StoreFile("kvdb", "extra"));
    f << "x";
  }
  auto other = server_.Client();
  std::string get_last, get_extra, get_after_delete;
  bool got_extra = true, deleted = false, deleted_again = true, deleted_extra = true;
  std::vector<std::string> listed;
  bool answered_first = false;
  Concurrently([](cache::KvdbClient& k) { return k.ResetDatabase(); },
               [&](const std::atomic<bool>& done) {
    // Wait until the reset has begun: the extra key, which it removes, reads as absent.
    std::string v;
    while (!done && other->Get("extra", v)) {
    }
    got_extra = other->Get("extra", get_extra);
    other->Get(Key(kKeys - 1), get_last);
    deleted = other->DeleteKey(Key(kKeys - 2));
    deleted_extra = other->DeleteKey("extra");
    deleted_again = other->DeleteKey(Key(kKeys - 2));
    other->Get(Key(kKeys - 2), get_after_delete);
    other->ListKeys(listed);
    answered_first = !done;
  });
  // The answers are the same once the reset is over; with this many keys they come before.
  RecordProperty("answered_during_reset", answered_first ? 1 : 0);
  EXPECT_FALSE(got_extra);
  EXPECT_EQ(get_last, "def-" + std::to_string(kKeys - 1));
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(deleted_again);
  EXPECT_FALSE(deleted_extra);  // the reset removes it: it is not there to delete
  EXPECT_EQ(listed.size(), size_t(kKeys - 1));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "extra"), 0);
  std::string v;
  EXPECT_FALSE(c->Get(Key(kKeys - 2), v)) << "deleted during the reset, brought back by it";
  ASSERT_TRUE(c->Get(Key(0), v));
  EXPECT_EQ(v, "def-0");
}

}  // namespace
