// The shared log store on disk: rotation, several writer processes, damaged files.
#include <gtest/gtest.h>

#include <json/json.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "qves/log.h"
#include "util_test_support.h"

namespace {

class LogStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qves::LogSetStderr(false);
    Log_DbgAllSetLevel(6);
  }
  void TearDown() override { qves::LogSetStderr(true); }

  struct Rec {
    uint64_t id;
    std::string program, text;
  };
  // Every record of the store, oldest first, through the paged search (newer pages).
  std::vector<Rec> All() {
    std::vector<Rec> out;
    Json::Value q, reply;
    q["body"]["limit"] = 1000;
    q["body"]["qnode"]["is_first"] = 0;
    q["body"]["qnode"]["qtype"] = 2;
    uint64_t max_id = 0;
    for (;;) {
      q["body"]["qnode"]["max_id"] = Json::UInt64(max_id);
      q["body"]["qnode"]["min_id"] = Json::UInt64(max_id);
      EXPECT_EQ(Log_SearchJson(q, reply), 0);
      const Json::Value& logs = reply["body"]["logs"];
      if (logs.empty()) break;
      for (int i = static_cast<int>(logs.size()) - 1; i >= 0; --i) {
        out.push_back({logs[i]["id"].asUInt64(), logs[i]["program"].asString(),
                       logs[i]["text"].asString()});
      }
      max_id = reply["body"]["qnode"]["max_id"].asUInt64();
    }
    return out;
  }
  // Lines of one store file, checked for shape: a header, then records of ten fields.
  int CheckFile(const std::string& path) {
    const std::string raw = testsupport::ReadFile(path);
    if (raw.empty()) return 0;
    EXPECT_EQ(raw.back(), '\n') << path;
    std::istringstream in(raw);
    std::string line;
    int n = 0;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind("#baseplat-log base=", 0), 0u) << line;
    while (std::getline(in, line)) {
      // A process that opens the file while another's append is still being copied may end the
      // "torn" tail itself: that leaves an empty line, never a broken record.
      if (line.empty()) continue;
      EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 9) << "torn line: " << line;
      ++n;
    }
    return n;
  }

  testsupport::TempDir dir_;
};

// Runs `body` in `n` child processes at once and waits for them.
template <class F>
void InChildren(int n, F body) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      body(i);
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
}

}  // namespace

TEST_F(LogStoreTest, RotationKeepsTheNewestRecordsWithGrowingIds) {
  const size_t cap = 4096;
  qves::LogSetStore(dir_.path().c_str(), cap);
  for (int i = 0; i < 400; ++i) Log_RelTrace(4, "record number %03d with some padding text", i);
  struct stat st;
  ASSERT_EQ(stat(dir_.file("system.log.1").c_str(), &st), 0);
  EXPECT_LT(static_cast<size_t>(st.st_size), cap + 512);
  ASSERT_EQ(stat(dir_.file("system.log").c_str(), &st), 0);
  EXPECT_LT(static_cast<size_t>(st.st_size), cap + 512);
  const int lines = CheckFile(dir_.file("system.log.1")) + CheckFile(dir_.file("system.log"));

  const auto recs = All();
  ASSERT_EQ(static_cast<int>(recs.size()), lines);
  ASSERT_GT(recs.size(), cap / 120);  // at least one file's worth survives
  for (size_t i = 0; i < recs.size(); ++i) {
    char want[64];
    snprintf(want, sizeof(want), "record number %03d with some padding text",
             static_cast<int>(400 - recs.size() + i));
    EXPECT_EQ(recs[i].text, want);  // the newest ones, none missing, in order
    if (i > 0) {
      EXPECT_GT(recs[i].id, recs[i - 1].id);
    }
  }
  // The oldest-first walk sees the same records.
  std::vector<LogSearchRecord> buf(50);
  size_t k = 0;
  bool first = true;
  int n;
  while ((n = Log_Search(4, 0, 0, 0xFFFFFFFF, 0, 50, buf.data(), first)) > 0) {
    first = false;
    for (int i = 0; i < n; ++i, ++k) {
      ASSERT_LT(k, recs.size());
      EXPECT_EQ(buf[i].text, recs[k].text);
    }
  }
  EXPECT_EQ(k, recs.size());
}

TEST_F(LogStoreTest, SeveralProcessesShareOneStore) {
  qves::LogSetStore(dir_.path().c_str(), 1 << 20);
  InChildren(4, [](int w) {
    std::string name = "writer" + std::to_string(w);
    char* argv[] = {&name[0], nullptr};
    Log_ClientInit(1, argv);
    for (int i = 0; i < 300; ++i) {
      __sys_log("MOD_P", 6, __FILE__, __func__, __LINE__, "w%d seq %d", w, i);
    }
  });
  EXPECT_EQ(CheckFile(dir_.file("system.log")), 1200);
  std::map<std::string, int> next;
  for (const auto& r : All()) {
    int w = -1, seq = -1;
    ASSERT_EQ(sscanf(r.text.c_str(), "w%d seq %d", &w, &seq), 2) << r.text;
    EXPECT_EQ(r.program, "writer" + std::to_string(w));
    EXPECT_EQ(seq, next[r.program]++) << "order of " << r.program;
  }
  for (int w = 0; w < 4; ++w) EXPECT_EQ(next["writer" + std::to_string(w)], 300);
}

TEST_F(LogStoreTest, ProcessesRotatingTogetherNeverTearLines) {
  const size_t cap = 8192;
  qves::LogSetStore(dir_.path().c_str(), cap);
  InChildren(4, [](int w) {
    std::string name = "rot" + std::to_string(w);
    char* argv[] = {&name[0], nullptr};
    Log_ClientInit(1, argv);
    for (int i = 0; i < 1500; ++i) Log_RelTrace(2, "w%d seq %04d ................", w, i);
  });
  const int lines = CheckFile(dir_.file("system.log.1")) + CheckFile(dir_.file("system.log"));
  const auto recs = All();
  EXPECT_EQ(static_cast<int>(recs.size()), lines);
  EXPECT_GT(recs.size(), cap / 80);
  std::map<int, int> last;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (i > 0) {
      EXPECT_GT(recs[i].id, recs[i - 1].id);
    }
    int w = -1, seq = -1;
    ASSERT_EQ(sscanf(recs[i].text.c_str(), "w%d seq %d", &w, &seq), 2);
    if (last.count(w)) {
      EXPECT_GT(seq, last[w]) << "writer " << w;
    }
    last[w] = seq;
  }
  struct stat st;
  ASSERT_EQ(stat(dir_.file("system.log").c_str(), &st), 0);
  EXPECT_LT(static_cast<size_t>(st.st_size), cap * 2);
}

TEST_F(LogStoreTest, MissingFolderIsCreatedAndATornLineIsSkipped) {
  const std::string sub = dir_.file("a/b");
  qves::LogSetStore(sub.c_str(), 1 << 20);
  Log_RelTrace(16, "before");
  ASSERT_EQ(CheckFile(sub + "/system.log"), 1);
  // A crash in the middle of a line: the next writer ends it and carries on.
  {
    FILE* f = fopen((sub + "/system.log").c_str(), "a");
    ASSERT_NE(f, nullptr);
    fputs("1700000000.000001\t16\t6\t1\tcrashed\t\t", f);
    fclose(f);
  }
  qves::LogSetStore(sub.c_str(), 1 << 20);  // as a new process would, open again
  Log_RelTrace(16, "after");
  const auto recs = All();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].text, "before");
  EXPECT_EQ(recs[1].text, "after");
}

TEST_F(LogStoreTest, ForeignOrDamagedFilesAreIgnored) {
  testsupport::WriteFile(dir_.file("system.log.1"), "not a log store at all\n\x01\x02garbage");
  testsupport::WriteFile(dir_.file("system.log"),
                         "#baseplat-log base=00000000000000000000\nbroken\tline\n"
                         "1700000000.5\t4\t6\t9\tp\t\t\t0\t\tok record\n");
  qves::LogSetStore(dir_.path().c_str(), 1 << 20);
  const auto recs = All();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].text, "ok record");
}
