// Logging API: levels per module, release traces, the two searches and concurrency.
#include <gtest/gtest.h>

#include <json/json.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <set>
#include <thread>

#include "qves/log.h"
#include "qves/text_encoding.h"
#include "util_test_support.h"

namespace {

// Every test gets its own store folder and the default thresholds.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qves::LogSetStore(dir_.path().c_str(), 1 << 20);
    qves::LogSetStderr(false);
    Log_DbgAllSetLevel(6);
  }
  void TearDown() override { qves::LogSetStderr(true); }

  // All records of the store, newest first, through the paged search.
  Json::Value Search(Json::Value body) {
    Json::Value q;
    q["type"] = "test_search";
    q["module"] = "TEST";
    q["body"] = body;
    Json::Value reply;
    EXPECT_EQ(Log_SearchJson(q, reply), 0) << reply.toStyledString();
    return reply;
  }
  std::vector<std::string> Texts(const Json::Value& reply) {
    std::vector<std::string> out;
    for (const auto& r : reply["body"]["logs"]) out.push_back(r["text"].asString());
    return out;
  }
  std::vector<std::string> AllTexts(int type_mask = 0xFF) {
    Json::Value body;
    body["type_mask"] = type_mask;
    body["limit"] = 1000;
    return Texts(Search(body));
  }

  testsupport::TempDir dir_;
};

}  // namespace

TEST_F(LogTest, ThresholdsPerModuleDecideWhatIsKept) {
  __sys_log("MOD_EB", 7, __FILE__, __func__, __LINE__, "debug dropped by default");
  __sys_log("MOD_EB", 6, __FILE__, __func__, __LINE__, "info kept");
  Log_DbgAllSetLevel(7);
  __sys_log("MOD_EB", 7, __FILE__, __func__, __LINE__, "debug kept at 7");
  const int bus = Log_DbgModRegist("MOD_BUS");
  EXPECT_EQ(Log_DbgModRegist("MOD_BUS"), bus);
  EXPECT_NE(Log_DbgModRegist("MOD_WEB"), bus);
  EXPECT_EQ(Log_DbgModRegist(""), -1);
  EXPECT_EQ(Log_DbgModRegist(nullptr), -1);
  Log_DbgSetLevel(bus, 3);
  EXPECT_EQ(Log_DbgGetLevel(bus), 3);
  __sys_log("MOD_BUS", 4, __FILE__, __func__, __LINE__, "bus warning dropped");
  __sys_log("MOD_BUS", 3, __FILE__, __func__, __LINE__, "bus error kept");
  __sys_log("MOD_WEB", 7, __FILE__, __func__, __LINE__, "web debug kept");
  __sys_log(nullptr, 6, nullptr, nullptr, 0, "no module kept");
  Log_DbgAllSetLevel(6);  // clears the MOD_BUS threshold
  EXPECT_EQ(Log_DbgGetLevel(bus), 6);
  __sys_log("MOD_BUS", 4, __FILE__, __func__, __LINE__, "bus warning kept again");

  const std::vector<std::string> expect = {"bus warning kept again", "no module kept",
                                           "web debug kept", "bus error kept", "debug kept at 7",
                                           "info kept"};
  EXPECT_EQ(AllTexts(), expect);
}

TEST_F(LogTest, DebugTraceLevelsMapOntoTheModuleThreshold) {
  const int alg = Log_DbgModRegist("alg_proc");
  Log_DbgSetLevel(alg, 4);  // warnings and worse
  Log_DbgTrace(alg, 0, __FILE__, __LINE__, "trace debug %d", 0);
  Log_DbgTrace(alg, 1, __FILE__, __LINE__, "trace info %d", 1);
  Log_DbgTrace(alg, 2, __FILE__, __LINE__, "trace warning %d", 2);
  Log_DbgTrace(alg, 3, __FILE__, __LINE__, "trace error %d", 3);
  Log_DbgSetLevel(alg, 0);
  Log_DbgTrace(alg, 4, __FILE__, __LINE__, "trace key %d", 4);
  Log_DbgTrace(2001, 1, __FILE__, __LINE__, "unregistered module uses the default");
  EXPECT_EQ(AllTexts(), (std::vector<std::string>{"unregistered module uses the default",
                                                  "trace key 4", "trace error 3",
                                                  "trace warning 2"}));
  Json::Value body;
  body["limit"] = 10;
  const Json::Value r = Search(body);
  EXPECT_EQ(r["body"]["logs"][1]["module"].asString(), "alg_proc");
  EXPECT_EQ(r["body"]["logs"][0]["module"].asString(), "mod2001");
  EXPECT_EQ(r["body"]["logs"][1]["file"].asString(), "log_api_test.cpp");
}

TEST_F(LogTest, TextsSurviveSeparatorsAndLongTextsAreCutWhole) {
  __sys_log("MOD_EB", 3, __FILE__, __func__, __LINE__, "a\tb\nc\\n d\r%s", "end");
  std::string jing;
  for (int i = 0; i < 2000; ++i) jing += "京";
  __sys_log("MOD_EB", 3, __FILE__, __func__, __LINE__, "%s", jing.c_str());
  const auto texts = AllTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "a\tb\nc\\n d\rend");
  EXPECT_LT(texts[0].size(), 1024u);
  EXPECT_GT(texts[0].size(), 1000u);
  EXPECT_TRUE(qves::IsUtf8String(texts[0]));
  EXPECT_EQ(texts[0], jing.substr(0, texts[0].size()));
  // The store holds one line per record plus its header.
  const std::string raw = testsupport::ReadFile(dir_.file("system.log"));
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 3);
}

TEST_F(LogTest, ReleaseTracesAreAlwaysKeptWithTheirTypes) {
  Log_DbgAllSetLevel(0);
  Log_RelTrace(4, "%04d %s", 2420, "Web Server Start Reboot Dev.");
  Log_RelTrace(16, "%04d user config port %s.", 1201, "{}");
  Log_RelTraceMap2(2, 162, 48, "Recv trigger signal from TCP, typeId=%d.", 4);
  Log_RelTrace(8, "%04d %s", 2801, "device online");
  __sys_log("MOD_EB", 3, __FILE__, __func__, __LINE__, "error line");  // above threshold 0
  Json::Value body;
  body["type_mask"] = 18;
  const Json::Value r = Search(body);
  ASSERT_EQ(r["body"]["logs"].size(), 2u);
  EXPECT_EQ(r["body"]["logs"][0]["text"].asString(), "Recv trigger signal from TCP, typeId=4.");
  EXPECT_EQ(r["body"]["logs"][0]["type"].asInt(), 2);
  EXPECT_EQ(r["body"]["logs"][0]["module"].asString(), "162/48");
  EXPECT_EQ(r["body"]["logs"][1]["text"].asString(), "1201 user config port {}.");
  EXPECT_EQ(r["body"]["logs"][1]["type"].asInt(), 16);
  EXPECT_EQ(AllTexts(4), std::vector<std::string>{"2420 Web Server Start Reboot Dev."});
  EXPECT_EQ(AllTexts(8), std::vector<std::string>{"2801 device online"});
  EXPECT_TRUE(AllTexts(1).empty());
}

TEST_F(LogTest, LogSearchWalksOldestFirstInPagesAndRestarts) {
  Log_DbgAllSetLevel(7);
  for (int i = 0; i < 7; ++i) {
    Log_RelTrace(4, "sys %d", i);
    __sys_log("MOD_SS", 7, "node.cpp", "fn", 42, "debug %d", i);
  }
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  std::vector<LogSearchRecord> recs(3);
  std::vector<std::string> seen;
  bool first = true;
  for (int calls = 0; calls < 10; ++calls) {
    const int n = Log_Search(4, now - 100, 0, now + 100, 0, 3, recs.data(), first);
    first = false;
    ASSERT_GE(n, 0);
    if (n == 0) break;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(recs[i].type, 4);
      EXPECT_EQ(recs[i].size, strlen(recs[i].text));
      EXPECT_LE(recs[i].sec, now + 1);
      seen.push_back(recs[i].text);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"sys 0", "sys 1", "sys 2", "sys 3", "sys 4", "sys 5",
                                            "sys 6"}));
  // Debug records carry their trace level and name their origin.
  ASSERT_EQ(Log_Search(1, 0, 0, now + 100, 0, 3, recs.data(), true), 3);
  EXPECT_EQ(recs[0].level, 0);
  EXPECT_NE(std::string(recs[0].text).find("MOD_SS node.cpp:42: debug 0"), std::string::npos);
  // Time ranges and masks filter; bad arguments are refused.
  EXPECT_EQ(Log_Search(4, 0, 0, 1000, 0, 3, recs.data(), true), 0);
  EXPECT_EQ(Log_Search(32, 0, 0, now + 100, 0, 3, recs.data(), true), 0);
  EXPECT_EQ(Log_Search(4, 0, 0, now + 100, 0, 0, recs.data(), true), -1);
  EXPECT_EQ(Log_Search(4, 0, 0, now + 100, 0, 3, nullptr, true), -1);
}

TEST_F(LogTest, JsonSearchPagesNewestFirstBothWays) {
  for (int i = 0; i < 25; ++i) Log_RelTrace(4, "n=%d", i);
  Json::Value body;
  body["type_mask"] = 4;
  body["limit"] = 10;
  body["qnode"]["qtype"] = 1;
  body["qnode"]["is_first"] = 1;
  Json::Value r = Search(body);
  auto page = Texts(r);
  ASSERT_EQ(page.size(), 10u);
  EXPECT_EQ(page.front(), "n=24");
  EXPECT_EQ(page.back(), "n=15");
  EXPECT_EQ(r["body"]["rec_size"].asInt(), 10);
  const Json::Value first_q = r["body"]["qnode"];
  EXPECT_EQ(first_q["max_id"], r["body"]["logs"][0]["id"]);
  EXPECT_EQ(first_q["min_id"], r["body"]["logs"][9]["id"]);
  EXPECT_EQ(first_q["last_id"], first_q["max_id"]);

  // Older pages until the store runs out.
  std::vector<std::string> all = page;
  Json::Value q = first_q;
  for (int k = 0; k < 5; ++k) {
    body["qnode"]["is_first"] = 0;
    body["qnode"]["qtype"] = 1;
    body["qnode"]["min_id"] = q["min_id"];
    body["qnode"]["max_id"] = q["max_id"];
    r = Search(body);
    page = Texts(r);
    if (page.empty()) {
      EXPECT_EQ(r["body"]["qnode"]["min_id"], q["min_id"]);  // an empty page keeps the bounds
      break;
    }
    all.insert(all.end(), page.begin(), page.end());
    q = r["body"]["qnode"];
  }
  ASSERT_EQ(all.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(all[i], "n=" + std::to_string(24 - i));

  // Newer pages from the oldest page back up, each newest first.
  body["qnode"]["qtype"] = 2;
  body["qnode"]["max_id"] = q["max_id"];  // the page ending at n=0..4
  r = Search(body);
  page = Texts(r);
  ASSERT_EQ(page.size(), 10u);
  EXPECT_EQ(page.front(), "n=14");
  EXPECT_EQ(page.back(), "n=5");

  // A first page can start below a given id.
  body["qnode"]["is_first"] = 1;
  body["qnode"]["start_id"] = r["body"]["logs"][0]["id"];
  page = Texts(Search(body));
  EXPECT_EQ(page.front(), "n=14");
}

TEST_F(LogTest, JsonSearchTakesTheQueriesOfTheWebAndTcpDaemons) {
  Log_RelTrace(4, "system line");
  Log_RelTrace(16, "operation line");
  Log_RelTraceMap2(2, 167, 13, "Reboot From Ext Cmd.");
  Json::Reader reader;
  Json::Value web, reply;
  ASSERT_TRUE(reader.parse(
      R"({"type":"web_log_search","module":"BUS_WEB_REQUEST","body":{"type_mask":4,)"
      R"("start_time":{"sec":57601,"usec":0},"end_time":{"sec":2114355660,"usec":0},"limit":100,)"
      R"("qnode":{"qtype":1,"is_first":1,"max_id":0,"min_id":0,"start_id":0}}})",
      web));
  ASSERT_EQ(Log_SearchJson(web, reply), 0);
  EXPECT_EQ(reply["module"].asString(), "BUS_WEB_REQUEST");
  ASSERT_EQ(reply["body"]["logs"].size(), 1u);
  EXPECT_EQ(reply["body"]["logs"][0]["text"].asString(), "system line");
  EXPECT_TRUE(reply["body"]["qnode"].isMember("last_id"));

  Json::Value tcp;
  ASSERT_TRUE(reader.parse(
      R"({"cmd":"log_search","type":"log_search","module":"log_search","id":"7","body":{"limit":100,)"
      R"("start_time":{"sec":0,"usec":0},"end_time":{"sec":4000000000,"usec":0},"type_mask":18,)"
      R"("qnode":{"is_first":1,"qtype":0,"min_id":0,"max_id":0,"start_id":0}}})",
      tcp));
  ASSERT_EQ(Log_SearchJson(tcp, reply), 0);
  EXPECT_EQ(reply["id"].asString(), "7");
  EXPECT_EQ(Texts(reply), (std::vector<std::string>{"Reboot From Ext Cmd.", "operation line"}));
  EXPECT_EQ(reply["body"]["rec_size"].asInt(), 2);
}

TEST_F(LogTest, JsonSearchFiltersByLevelModuleAndKeyword) {
  Log_DbgAllSetLevel(7);
  __sys_log("MOD_A", 3, __FILE__, __func__, __LINE__, "disk full");
  __sys_log("MOD_A", 7, __FILE__, __func__, __LINE__, "disk polled");
  __sys_log("MOD_B", 4, __FILE__, __func__, __LINE__, "net slow");
  Json::Value body;
  body["level"] = 4;
  EXPECT_EQ(Texts(Search(body)), (std::vector<std::string>{"net slow", "disk full"}));
  body = Json::Value();
  body["log_module"] = "MOD_A";
  EXPECT_EQ(Texts(Search(body)), (std::vector<std::string>{"disk polled", "disk full"}));
  body["keyword"] = "full";
  EXPECT_EQ(Texts(Search(body)), std::vector<std::string>{"disk full"});
}

TEST_F(LogTest, BadQueriesAreRefused) {
  const char* bad[] = {
      R"([1,2])",
      R"({"type":"x"})",
      R"({"body":"text"})",
      R"({"body":{"limit":0}})",
      R"({"body":{"limit":5000}})",
      R"({"body":{"type_mask":"many"}})",
      R"({"body":{"start_time":"yesterday"}})",
      R"({"body":{"end_time":{"sec":-5}}})",
      R"({"body":{"qnode":{"min_id":"x"}}})",
      R"({"body":{"qnode":7}})",
      R"({"body":{"level":"high"}})",
  };
  Json::Reader reader;
  for (const char* text : bad) {
    Json::Value q, reply;
    ASSERT_TRUE(reader.parse(text, q)) << text;
    EXPECT_EQ(Log_SearchJson(q, reply), -1) << text;
    EXPECT_EQ(reply["state"].asInt(), 400) << text;
    EXPECT_FALSE(reply["error_msg"].asString().empty());
  }
}

TEST_F(LogTest, ManyThreadsLogWithoutLosingOrTearingLines) {
  const int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        __sys_log("MOD_T", 6, __FILE__, __func__, __LINE__, "thread %d line %d %s", t, i,
                  "payload-payload-payload");
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto texts = AllTexts();
  EXPECT_EQ(texts.size(), 1000u);  // the page limit
  std::vector<LogSearchRecord> recs(500);
  std::set<std::string> seen;
  bool first = true;
  int n;
  while ((n = Log_Search(1, 0, 0, 0xFFFFFFFF, 0, 500, recs.data(), first)) > 0) {
    first = false;
    for (int i = 0; i < n; ++i) seen.insert(strstr(recs[i].text, "thread "));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogTest, StderrGetsEveryKeptLineAndAnUnwritableStoreIsSurvived) {
  qves::LogSetStore("/proc/no_such_store_here", 0);  // cannot be created
  qves::LogSetStderr(true);
  testsupport::TempDir errdir;
  fflush(stderr);
  const int saved = dup(2);
  const int f = open(errdir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(f, 0);
  dup2(f, 2);
  close(f);
  Log_ClientInit(1);
  __sys_log("MOD_EB", 3, "/a/b/dp_hub_main.cpp", "main", 61,
            "ASSERT ((false == bret)) is true, then return %d", -7);
  __sys_log("MOD_EB", 7, "x.cpp", "main", 1, "not kept");
  Log_RelTrace(4, "%04d %s", 2413, "batch Reboot Dev.");
  Log_FlushCache();
  dup2(saved, 2);
  close(saved);
  const std::string err = testsupport::ReadFile(errdir.file("err"));
  EXPECT_NE(err.find(" E MOD_EB dp_hub_main.cpp:61 main: ASSERT ((false == bret)) is true, "
                     "then return -7\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" T - -:0 -: 2413 batch Reboot Dev.\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("not kept"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  Json::Value body, reply, q;
  q["body"] = body;
  q["body"]["limit"] = 5;
  EXPECT_EQ(Log_SearchJson(q, reply), 0);  // an empty store searches as empty
  EXPECT_EQ(reply["body"]["logs"].size(), 0u);
}

TEST_F(LogTest, ClientInitNamesTheProgramAndDeinitReopens) {
  char prog[] = "/mnt/app/exec/sysconf";
  char* argv[] = {prog, nullptr};
  EXPECT_NE(Log_ClientInit(1, argv), 0);
  Log_RelTrace(16, "one");
  Log_Deinit();
  Log_RelTrace(16, "two");  // the store opens again
  Json::Value body(Json::objectValue);
  const Json::Value r = Search(body);
  ASSERT_EQ(r["body"]["logs"].size(), 2u);
  EXPECT_EQ(r["body"]["logs"][0]["program"].asString(), "sysconf");
  EXPECT_EQ(r["body"]["logs"][0]["pid"].asInt(), getpid());
}

TEST_F(LogTest, CrashHandlerReportsTheSignalAndStillDies) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's store folder
  EXPECT_DEATH(
      {
        qves::LogSetStore(dir_.path().c_str(), 1 << 20);
        Log_ClientInit(backtrace_init());
        raise(SIGSEGV);
      },
      "fatal signal 11");
  const auto texts = AllTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "fatal signal 11");
}
