// Store server and client over loopback: values, files, restarts, refusals, saved defaults.
#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvdb_test_support.h"

namespace {

using kvdbtest::Exists;
using kvdbtest::RawConn;
using kvdbtest::ReadWholeFile;

class KvdbStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ASSERT_TRUE(server_.Start());
  }
  cache::KvdbClient::Ptr Client(const std::string& store) {
    return cache::KvdbClient::CreateKvdbNetClient(store, server_.address());
  }
  // Every regular file under the temporary folder, relative to it.
  std::vector<std::string> AllFiles() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(tmp_.path())) {
      if (e.is_regular_file())
        out.push_back(std::filesystem::relative(e.path(), tmp_.path()).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  kvdbtest::TempDir tmp_;
  kvdbtest::StoreServer server_{tmp_.path()};
};

TEST_F(KvdbStoreTest, ValuesRoundTripInEachStoreAsOneFilePerKeyWithSecondCopy) {
  const std::string binary("a\0b\xff\n{\"x\":1}", 12);
  const std::string big(cache::kKvdbMaxValueSize, 'z');
  for (const std::string store : {"kvdb", "skvdb", "usr_data_kvdb"}) {
    SCOPED_TRACE(store);
    auto c = Client(store);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Set("net_port", std::string("{\"http\":80}")));
    ASSERT_TRUE(c->Set("empty", std::string()));
    ASSERT_TRUE(c->Set("bin", binary.data(), binary.size()));
    ASSERT_TRUE(c->SetKey("big", big));
    ASSERT_TRUE(c->Set("net_port", std::string("{\"http\":8080}")));  // replaced

    std::string v = "untouched";
    ASSERT_TRUE(c->Get("net_port", v));
    EXPECT_EQ(v, "{\"http\":8080}");
    ASSERT_TRUE(c->Get("empty", v));
    EXPECT_EQ(v, "");
    ASSERT_TRUE(c->GetKey("bin", v));
    EXPECT_EQ(v, binary);
    ASSERT_TRUE(c->Get("big", v));
    EXPECT_EQ(v, big);

    // The layout other programs read: raw value in <key> and in <key>_bak.
    for (const char* name : {"net_port", "net_port_bak"}) {
      std::string f;
      ASSERT_TRUE(ReadWholeFile(server_.StoreFile(store, name), &f)) << name;
      EXPECT_EQ(f, "{\"http\":8080}");
    }

    std::vector<std::string> keys;
    ASSERT_TRUE(c->ListKeys(keys));
    EXPECT_EQ(keys, (std::vector<std::string>{"big", "bin", "empty", "net_port"}));

    EXPECT_TRUE(c->DeleteKey("net_port", 8));
    EXPECT_FALSE(Exists(server_.StoreFile(store, "net_port")));
    EXPECT_FALSE(Exists(server_.StoreFile(store, "net_port_bak")));
    v = "untouched";
    EXPECT_FALSE(c->Get("net_port", v));
    EXPECT_EQ(v, "untouched");
    EXPECT_FALSE(c->DeleteKey("net_port"));
  }
  // No temporary is left behind.
  for (const std::string& f : AllFiles()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

TEST_F(KvdbStoreTest, SecondCopyStandsInWhenTheFileIsLost) {
  auto c = Client("kvdb");
  ASSERT_TRUE(c->Set("osd_prm", std::string("{\"on\":1}")));
  ASSERT_EQ(::unlink(server_.StoreFile("kvdb", "osd_prm").c_str()), 0);
  std::string v;
  ASSERT_TRUE(c->Get("osd_prm", v));
  EXPECT_EQ(v, "{\"on\":1}");
  std::vector<std::string> keys;
  ASSERT_TRUE(c->ListKeys(keys));
  EXPECT_EQ(keys, std::vector<std::string>{"osd_prm"});
  // A later write restores both files.
  ASSERT_TRUE(c->Set("osd_prm", std::string("{\"on\":0}")));
  EXPECT_TRUE(Exists(server_.StoreFile("kvdb", "osd_prm")));
}

TEST_F(KvdbStoreTest, ValuesSurviveARestartAndTheClientReconnects) {
  auto c = Client("skvdb");
  c->SetTimeout(1000);
  ASSERT_TRUE(c->Set("dev_name", std::string("gate-1")));
  const int port = server_.port();

  server_.Stop();
  std::string v;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(c->Get("dev_name", v));  // refused at once, not after the time-out
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_FALSE(c->LastError().empty());

  ASSERT_TRUE(server_.Start(qves::SocketAddress("127.0.0.1", port)));
  ASSERT_TRUE(c->Get("dev_name", v));
  EXPECT_EQ(v, "gate-1");
  EXPECT_TRUE(c->LastError().empty());

  // A kept connection broken by a restart is replaced within the same call.
  server_.Stop();
  ASSERT_TRUE(server_.Start(qves::SocketAddress("127.0.0.1", port)));
  ASSERT_TRUE(c->Set("dev_name", std::string("gate-2")));
  ASSERT_TRUE(c->Get("dev_name", v));
  EXPECT_EQ(v, "gate-2");
}

// Requests the server must refuse with an answer, each on one kept raw connection that then
// still works; none may create a file outside its store.
TEST_F(KvdbStoreTest, RefusedRequestsAreAnsweredAndTheConnectionKeepsServing) {
  kvdbtest::StoreServer small(tmp_.path() + "/small", 4096);
  ASSERT_TRUE(small.Start());
  struct Case {
    const char* what;
    uint8_t op;
    std::string store, key, value;
    int status;
  };
  const std::string k129(129, 'k');
  const Case cases[] = {
      {"unknown store", 2, "nosuch", "a", "1", 2},
      {"empty store", 1, "", "a", "", 2},
      {"store with path", 2, "../kvdb", "a", "1", 2},
      {"empty key", 2, "kvdb", "", "1", 3},
      {"slash", 2, "kvdb", "a/b", "1", 3},
      {"parent", 2, "kvdb", "..", "1", 3},
      {"dot", 2, "kvdb", ".", "1", 3},
      {"escape", 2, "kvdb", "../../escaped", "1", 3},
      {"nul", 2, "kvdb", std::string("a\0b", 3), "1", 3},
      {"too long", 2, "kvdb", k129, "1", 3},
      {"second copy name", 2, "kvdb", "net_port_bak", "1", 3},
      {"newline", 2, "kvdb", "net\nport", "1", 3},
      {"tab", 2, "kvdb", "net\tport", "1", 3},
      {"escape char", 2, "kvdb", "a\x1b[2J", "1", 3},
      {"delete char", 2, "kvdb", "a\x7f", "1", 3},
      {"newline in store", 2, "kv\ndb", "a", "1", 2},
      {"oversized value", 2, "kvdb", "big", std::string(4097, 'v'), 4},
      {"unknown op", 99, "kvdb", "a", "", 5},
      {"get with value", 1, "kvdb", "a", "x", 5},
      {"list with key", 4, "kvdb", "a", "", 5},
      {"missing key", 1, "kvdb", "nothere", "", 1},
  };
  RawConn raw(small.port());
  ASSERT_TRUE(raw.ok());
  uint32_t seq = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(raw.Send(RawConn::Frame(c.op, c.store, c.key, c.value, ++seq)));
    int status = -1;
    std::string text;
    ASSERT_TRUE(raw.ReadAnswer(&status, &text, seq));
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(text.empty());
    // Same connection, next request served.
    ASSERT_TRUE(raw.Send(RawConn::Frame(2, "kvdb", "ok", "1", ++seq)));
    ASSERT_TRUE(raw.ReadAnswer(&status, &text, seq));
    EXPECT_EQ(status, 0);
  }
  // A value of exactly the limit is taken.
  ASSERT_TRUE(raw.Send(RawConn::Frame(2, "kvdb", "edge", std::string(4096, 'e'), ++seq)));
  int status = -1;
  std::string text;
  ASSERT_TRUE(raw.ReadAnswer(&status, &text, seq));
  EXPECT_EQ(status, 0);

  std::vector<std::string> files = AllFiles();
  std::vector<std::string> expected = {"small/usr/kvdb/kvdb/edge", "small/usr/kvdb/kvdb/edge_bak",
                                       "small/usr/kvdb/kvdb/ok", "small/usr/kvdb/kvdb/ok_bak"};
  EXPECT_EQ(files, expected);
}

TEST_F(KvdbStoreTest, ClientRefusesBadNamesAndValuesItself) {
  EXPECT_FALSE(cache::KvdbClient::CreateKvdbNetClient("", server_.address()));
  EXPECT_FALSE(cache::KvdbClient::CreateKvdbNetClient("a/b", server_.address()));
  EXPECT_FALSE(cache::KvdbClient::CreateKvdbNetClient("kvdb", qves::SocketAddress()));

  auto c = Client("kvdb");
  std::string v;
  for (const std::string& key : {std::string(), std::string("x/y"), std::string(".."),
                                std::string(200, 'k'), std::string("k_bak"), std::string("a\nb"),
                                std::string("\tlead")}) {
    EXPECT_FALSE(c->Set(key, std::string("1"))) << key;
    EXPECT_FALSE(c->Get(key, v)) << key;
    EXPECT_FALSE(c->DeleteKey(key)) << key;
  }
  // Non-ASCII bytes (UTF-8 names) stay valid.
  EXPECT_TRUE(c->Set("caf\xc3\xa9", std::string("1")));
  EXPECT_FALSE(c->Set("huge", std::string(cache::kKvdbMaxValueSize + 1, 'h')));
  EXPECT_NE(c->LastError().find("too large"), std::string::npos);

  // The unknown store is the server's to refuse.
  auto odd = Client("nosuch");
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->Set("a", std::string("1")));
  EXPECT_NE(odd->LastError().find("unknown store"), std::string::npos) << odd->LastError();
}

// The client's log line names the refused key, escaped so that it stays on one line.
TEST_F(KvdbStoreTest, ARefusedKeyIsShownEscapedInTheClientLogLine) {
  auto c = Client("kvdb");
  std::string v;
  baseplat_testing::LogCapture log;
  EXPECT_FALSE(c->Set(std::string("net\nport\t\"x\"\\"), std::string("1")));
  EXPECT_FALSE(c->Get("a\x01", v));
  EXPECT_TRUE(baseplat_testing::LogHas("set \"net\\x0aport\\x09\\x22x\\x22\\x5c\" at")) << log.Text();
  EXPECT_TRUE(baseplat_testing::LogHas("get \"a\\x01\" at")) << log.Text();
  EXPECT_FALSE(baseplat_testing::LogHas("\"\" at")) << log.Text();
}

TEST_F(KvdbStoreTest, MalformedFramesCloseOnlyTheirOwnConnection) {
  auto c = Client("kvdb");
  ASSERT_TRUE(c->Set("alive", std::string("1")));

  {  // wrong magic
    RawConn raw(server_.port());
    ASSERT_TRUE(raw.Send(RawConn::Frame(1, "kvdb", "alive", "", 1, -1, 0x1234)));
    EXPECT_TRUE(raw.ClosedByPeer());
  }
  {  // garbage text
    RawConn raw(server_.port());
    ASSERT_TRUE(raw.Send("GET /kvdb/alive HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(raw.ClosedByPeer());
  }
  {  // a length far beyond anything: answered, then closed
    RawConn raw(server_.port());
    ASSERT_TRUE(raw.Send(RawConn::Frame(2, "kvdb", "x", "", 9, 0xFFFFFFF0LL)));
    int status = -1;
    std::string text;
    ASSERT_TRUE(raw.ReadAnswer(&status, &text, 9));
    EXPECT_EQ(status, 4);
    EXPECT_TRUE(raw.ClosedByPeer());
  }
  {  // a header cut short, then the peer goes away
    RawConn raw(server_.port());
    ASSERT_TRUE(raw.Send(RawConn::Frame(1, "kvdb", "alive", "").substr(0, 7)));
  }
  {  // a body cut short, left hanging while others are served
    RawConn hanging(server_.port());
    ASSERT_TRUE(hanging.Send(RawConn::Frame(2, "kvdb", "half", std::string(100, 'h')).substr(0, 60)));
    std::string v;
    ASSERT_TRUE(c->Get("alive", v));
    EXPECT_EQ(v, "1");
  }
  std::string v;
  ASSERT_TRUE(c->Get("alive", v));
  EXPECT_EQ(v, "1");
  EXPECT_FALSE(Exists(server_.StoreFile("kvdb", "half")));
  EXPECT_FALSE(Exists(server_.StoreFile("kvdb", "x")));
}

// Heap bytes in use by the whole process.
size_t HeapInUse() {
  struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Peers that announce the largest value and then stall hold memory for what they sent, not
// for what they announced.
TEST_F(KvdbStoreTest, StalledLargeRequestsHoldOnlyWhatArrived) {
  const int kPeers = 100;
  const size_t before = HeapInUse();
  std::vector<std::unique_ptr<RawConn>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.emplace_back(new RawConn(server_.port()));
    ASSERT_TRUE(peers.back()->ok());
    ASSERT_TRUE(peers.back()->Send(
        RawConn::Frame(2, "kvdb", "big", "", 1, cache::kKvdbMaxValueSize) + std::string(100, 'v')));
  }
  // Requests on a later connection are answered once the server has seen the earlier ones.
  auto c = Client("kvdb");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c->Set("alive", std::string("1")));
  const size_t grown = HeapInUse() - std::min(before, HeapInUse());
  EXPECT_LT(grown, size_t(kPeers) * cache::kKvdbMaxValueSize / 8) << grown << " bytes";

  // The stalled requests still complete when their bodies come.
  ASSERT_TRUE(peers[0]->Send(std::string(cache::kKvdbMaxValueSize - 100, 'v')));
  int status = -1;
  std::string text;
  ASSERT_TRUE(peers[0]->ReadAnswer(&status, &text, 1));
  EXPECT_EQ(status, 0);
  std::string v;
  ASSERT_TRUE(c->Get("big", v));
  EXPECT_EQ(v, std::string(cache::kKvdbMaxValueSize, 'v'));
}

TEST(KvdbServerTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  kvdbtest::TempDir tmp;
  baseplat_testing::LogCapture log;
  cache::KvdbServerOptions opts;
  opts.root = tmp.path() + "/usr";
  opts.backup_root = tmp.path() + "/usr_backup";
  opts.max_connections = 3;
  auto service = qves::EventService::CreateEventService(nullptr, "kvdb_server");
  cache::KvdbServer server(service, opts);
  ASSERT_TRUE(server.Start(qves::SocketAddress("127.0.0.1", 0)));
  const int port = server.address().port();

  std::vector<std::unique_ptr<RawConn>> held;
  uint32_t seq = 0;
  for (int i = 0; i < 3; ++i) {
    held.emplace_back(new RawConn(port));
    ASSERT_TRUE(held.back()->Send(RawConn::Frame(4, "kvdb", "", "", ++seq)));
    int status = -1;
    std::string text;
    ASSERT_TRUE(held.back()->ReadAnswer(&status, &text, seq)) << i;
  }
  RawConn extra(port);
  ASSERT_TRUE(extra.ok());  // the kernel accepts; the server closes
  EXPECT_TRUE(extra.ClosedByPeer());
  auto c = cache::KvdbClient::CreateKvdbNetClient("kvdb", server.address());
  EXPECT_FALSE(c->Set("a", std::string("1")));
  EXPECT_FALSE(c->LastError().empty());
  EXPECT_NE(log.Text().find("the limit"), std::string::npos);

  // A freed place is taken again (the server learns of the close asynchronously).
  held.pop_back();
  bool served = false;
  for (int i = 0; i < 200 && !served; ++i) {
    served = c->Set("a", std::string("1"));
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(served) << c->LastError();
  server.Stop();
}

TEST_F(KvdbStoreTest, ResetBringsBackTheSavedDefaults) {
  auto kv = Client("kvdb");
  auto skv = Client("skvdb");
  ASSERT_TRUE(kv->Set("osd_prm", std::string("{\"v\":1}")));
  ASSERT_TRUE(kv->Set("net_port", std::string("{\"http\":80}")));
  ASSERT_TRUE(kv->Set("dropped", std::string("gone after the next backup")));
  ASSERT_TRUE(kv->BackupDatabase());
  ASSERT_TRUE(kv->DeleteKey("dropped"));
  ASSERT_TRUE(kv->BackupDatabase());  // the saved content follows the store
  std::string f;
  ASSERT_TRUE(ReadWholeFile(server_.BackupFile("kvdb", "osd_prm"), &f));
  EXPECT_EQ(f, "{\"v\":1}");
  EXPECT_TRUE(Exists(server_.BackupFile("kvdb", "osd_prm_bak")));
  EXPECT_FALSE(Exists(server_.BackupFile("kvdb", "dropped")));

  ASSERT_TRUE(kv->Set("osd_prm", std::string("{\"v\":2}")));
  ASSERT_TRUE(kv->DeleteKey("net_port"));
  ASSERT_TRUE(kv->Set("later", std::string("x")));
  ASSERT_TRUE(skv->Set("dev_name", std::string("cam")));

  ASSERT_TRUE(kv->ResetDatabase());
  std::vector<std::string> keys;
  ASSERT_TRUE(kv->ListKeys(keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"net_port", "osd_prm"}));
  std::string v;
  ASSERT_TRUE(kv->Get("osd_prm", v));
  EXPECT_EQ(v, "{\"v\":1}");
  ASSERT_TRUE(kv->Get("net_port", v));
  EXPECT_EQ(v, "{\"http\":80}");
  // Other stores are untouched; a store with nothing saved is emptied by its reset.
  ASSERT_TRUE(skv->Get("dev_name", v));
  ASSERT_TRUE(skv->ResetDatabase());
  ASSERT_TRUE(skv->ListKeys(keys));
  EXPECT_TRUE(keys.empty());
}

TEST_F(KvdbStoreTest, OneClientIsSharedByManyThreads) {
  auto c = Client("kvdb");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        std::string key = "t" + std::to_string(t);
        std::string value = key + ":" + std::to_string(i) + std::string(i * 37, 'p');
        std::string back;
        if (!c->Set(key, value) || !c->Get(key, back) || back != value) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::vector<std::string> keys;
  ASSERT_TRUE(c->ListKeys(keys));
  EXPECT_EQ(keys.size(), 8u);
}

TEST(KvdbClientTest, ACallToAServerThatNeverAnswersTimesOut) {
  // A listening socket whose connections are never read: connect succeeds, no answer comes.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof(sa);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);

  auto c = cache::KvdbClient::CreateKvdbNetClient("kvdb", qves::SocketAddress("127.0.0.1", ntohs(sa.sin_port)));
  c->SetTimeout(200);
  auto t0 = std::chrono::steady_clock::now();
  std::string v;
  EXPECT_FALSE(c->Get("net_port", v));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(190));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_NE(c->LastError().find("no answer"), std::string::npos) << c->LastError();
  ::close(fd);
}

TEST(KvdbServerTest, StartRefusesOtherThanLoopbackAndATakenPort) {
  kvdbtest::TempDir tmp;
  auto service = qves::EventService::CreateEventService(nullptr, "kvdb_server");
  cache::KvdbServerOptions opts;
  opts.root = tmp.path() + "/usr";
  opts.backup_root = tmp.path() + "/usr_backup";
  {
    cache::KvdbServer s(service, opts);
    EXPECT_FALSE(s.Start(qves::SocketAddress("0.0.0.0", 0)));
  }
  cache::KvdbServer first(service, opts);
  ASSERT_TRUE(first.Start(qves::SocketAddress("127.0.0.1", 0)));
  EXPECT_FALSE(first.Start(qves::SocketAddress("127.0.0.1", 0)));  // already started
  cache::KvdbServer second(service, opts);
  EXPECT_FALSE(second.Start(first.address()));
  // The store folders exist once a server has started.
  for (const char* store : {"kvdb", "skvdb", "usr_data_kvdb"})
    EXPECT_TRUE(std::filesystem::is_directory(opts.root + "/kvdb/" + store)) << store;
}

}  // namespace
