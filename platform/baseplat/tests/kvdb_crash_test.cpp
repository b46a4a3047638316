// The server process is killed with SIGKILL at random moments while a client writes as fast
// as it can; after each kill a fresh server must give, for every key, the last acknowledged
// value or the one whose write was cut off, never an empty or torn one. Values carry their
// own length and checksum so a torn file shows even where the expected value is unknown.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "kvdb_test_support.h"

namespace {

using kvdbtest::ReadWholeFile;

uint64_t Fnv1a(const char* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 1099511628211ull;
  }
  return h;
}

// "<length>:<checksum>:" then the payload.
std::string MakeValue(std::mt19937& rng, int serial) {
  std::uniform_int_distribution<int> len(0, 20000);
  std::string payload = "#" + std::to_string(serial) + "#";
  payload.resize(payload.size() + len(rng));
  for (size_t i = payload.find('#', 1) + 1; i < payload.size(); ++i)
    payload[i] = static_cast<char>('a' + rng() % 26);
  char head[64];
  std::snprintf(head, sizeof(head), "%zu:%016llx:", payload.size(),
                static_cast<unsigned long long>(Fnv1a(payload.data(), payload.size())));
  return head + payload;
}

bool IsWhole(const std::string& v) {
  size_t a = v.find(':');
  if (a == std::string::npos) return false;
  size_t b = v.find(':', a + 1);
  if (b == std::string::npos || b != a + 17) return false;
  std::string payload = v.substr(b + 1);
  char head[64];
  std::snprintf(head, sizeof(head), "%zu:%016llx:", payload.size(),
                static_cast<unsigned long long>(Fnv1a(payload.data(), payload.size())));
  return v.compare(0, b + 1, head) == 0;
}

void OnAlarm(int) { ::kill(::getpid(), SIGKILL); }

// Runs a store server in a child process. The child reports its port, waits for a byte on the
// pipe `go_fd` and then kills itself with SIGKILL after `kill_after_us` (no timer when the pipe
// is closed without a byte).
pid_t SpawnServer(const std::string& dir, int kill_after_us, int* port, int* go_fd) {
  int report[2], go[2];
  if (::pipe(report) != 0 || ::pipe(go) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::close(go[1]);
    kvdbtest::StoreServer server(dir);
    int p = server.Start() ? server.port() : -1;
    if (::write(report[1], &p, sizeof(p)) != sizeof(p) || p < 0) ::_exit(3);
    char c;
    if (::read(go[0], &c, 1) == 1 && kill_after_us > 0) {
      ::signal(SIGALRM, OnAlarm);
      itimerval t{};
      t.it_value.tv_sec = kill_after_us / 1000000;
      t.it_value.tv_usec = kill_after_us % 1000000;
      ::setitimer(ITIMER_REAL, &t, nullptr);
    }
    for (;;) ::pause();
  }
  ::close(report[1]);
  ::close(go[0]);
  int p = -1;
  if (pid < 0 || ::read(report[0], &p, sizeof(p)) != sizeof(p) || p <= 0) {
    ::close(report[0]);
    ::close(go[1]);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return -1;
  }
  ::close(report[0]);
  *port = p;
  *go_fd = go[1];
  return pid;
}

// Lets the child arm its kill timer.
void Release(int go_fd) {
  char c = 'g';
  if (::write(go_fd, &c, 1) != 1) ADD_FAILURE() << "child gone before release";
  ::close(go_fd);
}

// Kills and reaps the child if the test leaves early.
struct ChildGuard {
  pid_t pid = -1;
  int go_fd = -1;
  ~ChildGuard() { Reap(); }
  void Reap() {
    if (go_fd >= 0) ::close(go_fd);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
    go_fd = -1;
  }
};

TEST(KvdbCrashTest, KilledServerNeverLeavesAnEmptyOrTornValue) {
  ::signal(SIGPIPE, SIG_IGN);
  kvdbtest::TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string root = tmp.path() + "/usr";
  const int kKeys = 12;
  const int kMinWrites = 2000;
  std::mt19937 rng(20240611);
  std::map<std::string, std::string> acked;     // key -> last acknowledged value
  std::map<std::string, std::string> inflight;  // key -> value of the write cut off
  int writes = 0, kills = 0, serial = 0;

  while (writes < kMinWrites || kills < 20) {
    std::uniform_int_distribution<int> delay(1000, 40000);
    int port = 0;
    ChildGuard child;
    child.pid = SpawnServer(tmp.path(), delay(rng), &port, &child.go_fd);
    ASSERT_GT(child.pid, 0);
    auto client = cache::KvdbClient::CreateKvdbNetClient("kvdb", qves::SocketAddress("127.0.0.1", port));
    client->SetTimeout(5000);

    // Every key as the previous kill left it.
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "key" + std::to_string(k);
      std::string v;
      bool found = client->Get(key, v);
      auto a = acked.find(key);
      if (!found) {
        // Absent is right only for a key whose first write was the one cut off, or never made.
        ASSERT_TRUE(a == acked.end()) << key << " lost after kill " << kills;
        continue;
      }
      ASSERT_TRUE(IsWhole(v)) << key << " torn after kill " << kills << ": " << v.size() << " bytes";
      bool is_acked = a != acked.end() && v == a->second;
      bool is_inflight = inflight.count(key) && v == inflight[key];
      ASSERT_TRUE(is_acked || is_inflight) << key << " holds a value never written last";
      // Both files on disk are whole too (the second copy may lag one write behind).
      std::string f;
      ASSERT_TRUE(ReadWholeFile(root + "/kvdb/kvdb/" + key, &f));
      EXPECT_EQ(f, v);
      if (ReadWholeFile(root + "/kvdb/kvdb/" + key + "_bak", &f)) {
        EXPECT_TRUE(IsWhole(f)) << key << "_bak torn";
      }
      acked[key] = v;
    }
    inflight.clear();
    // Temporaries of the killed writer were cleared by this server's start.
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(root + "/kvdb/.tmp", ec)) ADD_FAILURE() << e.path();

    if (writes >= kMinWrites && kills >= 20) break;
    Release(child.go_fd);
    child.go_fd = -1;
    for (;;) {
      const std::string key = "key" + std::to_string(rng() % kKeys);
      std::string value = MakeValue(rng, ++serial);
      if (!client->Set(key, value)) {
        inflight[key] = value;
        break;
      }
      acked[key] = value;
      ++writes;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "server ended otherwise";
    ++kills;
  }
  RecordProperty("writes", writes);
  RecordProperty("kills", kills);
  EXPECT_GE(writes, kMinWrites);
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// BACKUP and RESET of a few hundred keys, the server killed at a random moment of each: every
// file the operation writes is afterwards whole and holds either the value it had or the one
// the operation was bringing; keys the reset removes are either still there, whole, or gone.
TEST(KvdbCrashTest, KilledBackupOrResetLeavesEachKeyOldOrNew) {
  ::signal(SIGPIPE, SIG_IGN);
  // A killed process, not a power cut: memory-backed files show the same and save time.
  kvdbtest::MemTempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string store = tmp.path() + "/usr/kvdb/kvdb/";
  const std::string saved_dir = tmp.path() + "/usr_backup/kvdb/kvdb/";
  const int kKeys = 300, kRounds = 16;
  std::mt19937 rng(20261217);
  int serial = 0, mixed = 0;
  auto key = [](int i) { return "k" + std::to_string(1000 + i); };
  auto new_value = [&] { return MakeValue(rng, ++serial); };
  std::map<std::string, std::string> saved;  // the saved content before the operation

  // Runs `op` (5 backup, 6 reset) on a server that is killed after `kill_after_us` (0: never).
  auto run = [&](int op, int kill_after_us) {
    int port = 0;
    ChildGuard child;
    child.pid = SpawnServer(tmp.path(), kill_after_us, &port, &child.go_fd);
    if (child.pid <= 0) return false;
    auto c = cache::KvdbClient::CreateKvdbNetClient("kvdb", qves::SocketAddress("127.0.0.1", port));
    c->SetTimeout(60000);
    Release(child.go_fd);
    child.go_fd = -1;
    return op == 5 ? c->BackupDatabase() : c->ResetDatabase();
  };

  ASSERT_TRUE(std::filesystem::create_directories(store));
  for (int i = 0; i < kKeys; ++i) {
    const std::string v = new_value();
    WriteFile(store + key(i), v);
    WriteFile(store + key(i) + "_bak", v);
    saved[key(i)] = v;
  }
  ASSERT_TRUE(run(5, 0));

  for (int round = 0; round < kRounds; ++round) {
    const int op = round % 2 == 0 ? 5 : 6;
    SCOPED_TRACE(std::string(op == 5 ? "backup" : "reset") + " round " + std::to_string(round));
    std::map<std::string, std::string> cur;
    for (int i = 0; i < kKeys; ++i) {
      const std::string v = new_value();
      WriteFile(store + key(i), v);
      WriteFile(store + key(i) + "_bak", v);
      cur[key(i)] = v;
    }
    const std::string extra = "extra" + std::to_string(round);
    if (op == 6) WriteFile(store + extra, "x");

    std::uniform_int_distribution<int> delay(200, 40000);
    run(op, delay(rng));  // killed mid-way or after finishing

    // The files themselves, before any server touches them again.
    int olds = 0, news = 0;
    for (int i = 0; i < kKeys; ++i) {
      const std::string& before = op == 5 ? saved[key(i)] : cur[key(i)];
      const std::string& after = op == 5 ? cur[key(i)] : saved[key(i)];
      for (const std::string tail : {"", "_bak"}) {
        std::string f;
        ASSERT_TRUE(ReadWholeFile((op == 5 ? saved_dir : store) + key(i) + tail, &f))
            << key(i) << tail << " missing";
        ASSERT_TRUE(IsWhole(f)) << key(i) << tail << " torn";
        ASSERT_TRUE(f == before || f == after) << key(i) << tail << " holds a value never written";
        if (tail.empty()) (f == after ? news : olds)++;
      }
    }
    std::string f;
    if (op == 6 && ReadWholeFile(store + extra, &f)) {
      EXPECT_EQ(f, "x");
    }
    if (olds > 0 && news > 0) ++mixed;

    // A server that lives finishes the same operation, which sets the saved content known.
    ASSERT_TRUE(run(op, 0));
    std::error_code ec;
    for (const std::string& base : {tmp.path() + "/usr", tmp.path() + "/usr_backup"}) {
      for (auto& e : std::filesystem::directory_iterator(base + "/kvdb/.tmp", ec))
        ADD_FAILURE() << "left behind: " << e.path();
    }
    if (op == 5) saved = cur;
    EXPECT_FALSE(kvdbtest::Exists(store + extra));
  }
  RecordProperty("rounds_cut_mid_way", mixed);
}

}  // namespace
