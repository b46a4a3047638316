// The hub against bad input and restarts; clients against a hub that comes and goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "bus_fixture.h"

namespace bustest {
namespace {

// Frames built by hand from the documented layout (big-endian, 32-byte header).
struct RawHeader {
  uint32_t magic = 0x44504231u;
  uint8_t version = 1;
  uint8_t header_len = 32;
  uint8_t type = 0;
  uint8_t flags = 0;
  int method_len = -1;  // -1: the method's length
  uint32_t seq = 0;
  int64_t body_len = -1;  // -1: the body's length
};

void Put(std::string* out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::string RawFrame(const RawHeader& h, const std::string& method = "", const std::string& body = "") {
  std::string f;
  Put(&f, h.magic, 4);
  Put(&f, h.version, 1);
  Put(&f, h.header_len, 1);
  Put(&f, h.type, 1);
  Put(&f, h.flags, 1);
  Put(&f, h.method_len < 0 ? method.size() : static_cast<size_t>(h.method_len), 2);
  Put(&f, 0, 2);  // status
  Put(&f, h.seq, 4);
  Put(&f, 0, 4);  // message id
  Put(&f, 0, 4);  // session
  Put(&f, 0, 4);  // time-out
  Put(&f, h.body_len < 0 ? body.size() : static_cast<uint64_t>(h.body_len), 4);
  return f + method + body;
}

std::string Hello(const std::string& name = "raw") {
  RawHeader h;
  h.type = 1;
  return RawFrame(h, name);
}

std::string Typed(uint8_t type, const std::string& method, const std::string& body = "") {
  RawHeader h;
  h.type = type;
  return RawFrame(h, method, body);
}

class RawSocket {
 public:
  explicit RawSocket(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads what comes until the peer closes; true when it closed within `ms`.
  bool ClosedByPeer(int ms, std::string* got = nullptr) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof(buf), 0);
      if (n <= 0) return true;
      if (got) got->append(buf, static_cast<size_t>(n));
    }
  }
  // Reads exactly n bytes within `ms`.
  bool ReadExactly(size_t n, std::string* out, int ms = 3000) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (out->size() < n) {
      long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[4096];
      ssize_t r = recv(fd_, buf, std::min(sizeof(buf), n - out->size()), 0);
      if (r <= 0) return false;
      out->append(buf, static_cast<size_t>(r));
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// Resident memory of this process, in KiB.
long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Two acknowledged round trips: whatever other connections had sent before has been read.
bool Settle(Peer& p) { return p.Synced() && p.Synced(); }

// A notification header announcing `body_len` bytes, followed by `sent` of them.
std::string Announce(uint8_t type, uint32_t body_len, size_t sent) {
  RawHeader h;
  h.type = type;
  h.body_len = body_len;
  return RawFrame(h, type == 6 || type == 8 ? "BIG_NOTE" : "") + std::string(sent, 'z');
}

TEST(BusRobustness, HandBuiltFramesFollowTheDocumentedLayout) {
  DpHub::Ptr hub = StartHub();
  ASSERT_TRUE(hub);
  RawSocket raw(hub->address().port());
  ASSERT_TRUE(raw.ok());
  RawHeader listen;
  listen.type = 3;
  listen.seq = 0x01020304;
  ASSERT_TRUE(raw.Send(Hello() + RawFrame(listen, "RAW_LISTEN")));
  std::string got;
  ASSERT_TRUE(raw.ReadExactly(64, &got));  // welcome, then the acknowledgement
  EXPECT_EQ(std::string("DPB1\x01\x20\x02", 7), got.substr(0, 7));
  EXPECT_EQ(std::string("DPB1\x01\x20\x05", 7), got.substr(32, 7));
  EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), got.substr(44, 4));
  // A notification to the raw listener arrives as a DELIVER frame with method and body.
  Peer sender(hub->address(), "sender");
  ASSERT_GT(sender->SendDpMessage("RAW_LISTEN", 42, "hi", 2), 0);
  got.clear();
  ASSERT_TRUE(raw.ReadExactly(32 + 10 + 2, &got));
  EXPECT_EQ(8, got[6]);
  EXPECT_EQ(std::string("\0\0\0\x2a", 4), got.substr(16, 4));
  EXPECT_EQ("RAW_LISTENhi", got.substr(32));
}

TEST(BusRobustness, MalformedFramesAreRefusedAndOthersAreStillServed) {
  DpHub::Ptr hub = StartHub();
  ASSERT_TRUE(hub);
  const int port = hub->address().port();
  Peer answerer(hub->address(), "answerer");
  answerer.on_message = [](DpClient::Ptr c, DpMessage::Ptr m) {
    m->SetReply("still here");
    c->Response(m);
  };
  ASSERT_EQ(0, answerer->Listen("HEALTH", 1));
  Peer listener(hub->address(), "listener");
  ASSERT_EQ(0, listener->Listen("HEALTH_NOTE", 0));
  Peer sender(hub->address(), "sender");

  RawHeader bad_magic;
  bad_magic.magic = 0x47455420;
  bad_magic.type = 1;
  RawHeader bad_version;
  bad_version.version = 2;
  bad_version.type = 1;
  RawHeader long_header;
  long_header.header_len = 40;
  long_header.type = 1;
  RawHeader unknown_type;
  unknown_type.type = 99;
  RawHeader oversized;
  oversized.type = 6;
  oversized.body_len = 64u << 20;
  RawHeader huge_method;
  huge_method.type = 6;
  huge_method.method_len = 300;
  RawHeader no_method;
  no_method.type = 6;
  RawHeader listen_with_body;
  listen_with_body.type = 3;

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"text instead of frames", "GET / HTTP/1.1\r\nHost: camera\r\nAccept: */*\r\n\r\n"},
      {"bad magic", RawFrame(bad_magic, "x")},
      {"unknown version", RawFrame(bad_version, "x")},
      {"bad header length", RawFrame(long_header, "x") + std::string(8, '\0')},
      {"unknown frame type", Hello() + RawFrame(unknown_type, "M")},
      {"body over the limit", Hello() + RawFrame(oversized, "BIG")},
      {"method length over the limit", Hello() + RawFrame(huge_method, std::string(300, 'M'))},
      {"notification without method", Hello() + RawFrame(no_method, "", "body")},
      {"blank in method", Hello() + Typed(6, "HEALTH NOTE", "x")},
      {"control byte in method", Hello() + Typed(6, "HEALTH\x01", "x")},
      {"listen with a body", Hello() + RawFrame(listen_with_body, "HEALTH", "x")},
      {"notification before greeting", Typed(6, "HEALTH_NOTE", "x")},
      {"hub-only frame from a client", Hello() + Typed(8, "HEALTH_NOTE", "x")},
      {"second greeting", Hello() + Hello()},
  };
  testing::internal::CaptureStderr();
  size_t notes = 0;
  for (const Case& c : cases) {
    RawSocket raw(port);
    ASSERT_TRUE(raw.ok()) << c.what;
    ASSERT_TRUE(raw.Send(c.bytes)) << c.what;
    EXPECT_TRUE(raw.ClosedByPeer(3000)) << c.what;
    // Nothing of the refused frame went anywhere, and the others are served as before.
    std::string reply;
    EXPECT_EQ(qves::DP_OK, sender->SendDpMessage("HEALTH", 0, "?", 1, &reply, 2000)) << c.what;
    EXPECT_EQ("still here", reply) << c.what;
    ASSERT_GT(sender->SendDpMessage("HEALTH_NOTE", 0, c.what, std::strlen(c.what)), 0);
    ++notes;
    ASSERT_TRUE(listener.WaitCount(notes)) << c.what;
    EXPECT_EQ(c.what, listener.messages().back()->body());
  }
  std::string log = testing::internal::GetCapturedStderr();
  size_t refused = 0;
  for (size_t at = log.find("refused a frame"); at != std::string::npos;
       at = log.find("refused a frame", at + 1)) {
    ++refused;
  }
  EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), refused) << log;
  EXPECT_EQ(3u, hub->client_count());
}

TEST(BusRobustness, FramesAreRefusedOnTheirHeaderWithoutWaitingForTheBody) {
  DpHub::Ptr hub = StartHub();
  ASSERT_TRUE(hub);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"notification before greeting", Announce(6, 1u << 20, 100)},
      {"delivery from a client", Hello() + Announce(8, 1u << 20, 100)},
      {"reply from a client", Hello() + Announce(10, 1u << 20, 100)},
  };
  for (const Case& c : cases) {
    RawSocket raw(hub->address().port());
    ASSERT_TRUE(raw.ok()) << c.what;
    ASSERT_TRUE(raw.Send(c.bytes)) << c.what;
    std::string got;
    EXPECT_TRUE(raw.ClosedByPeer(3000, &got)) << c.what;
  }
  EXPECT_TRUE(WaitUntil([&] { return hub->client_count() == 0; }, 3000));
}

TEST(BusRobustness, MemoryFollowsTheBytesReceivedNotTheLengthsAnnounced) {
  DpHub::Ptr hub = StartHub();
  ASSERT_TRUE(hub);
  const int port = hub->address().port();
  Peer peer(hub->address(), "peer");
  ASSERT_TRUE(Settle(peer));
  long before = RssKb();
  // Each announces the largest body allowed and sends 4 KiB of it; then stays idle.
  std::vector<std::unique_ptr<RawSocket>> big;
  for (int i = 0; i < 16; ++i) {
    big.emplace_back(new RawSocket(port));
    ASSERT_TRUE(big.back()->ok());
    ASSERT_TRUE(big.back()->Send(Hello() + Announce(6, 32u << 20, 4096)));
  }
  // Idle connections, half of them greeted, hold no read buffer.
  std::vector<std::unique_ptr<RawSocket>> idle;
  for (int i = 0; i < 400; ++i) {
    idle.emplace_back(new RawSocket(port));
    ASSERT_TRUE(idle.back()->ok());
    if (i % 2) {
      ASSERT_TRUE(idle.back()->Send(Hello()));
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return hub->client_count() == 417; }, 5000));
  ASSERT_TRUE(Settle(peer));
  long grown = RssKb() - before;
  EXPECT_LT(grown, 16 * 1024) << "KiB";  // before: 16 x 32 MiB, plus 400 x 64 KiB
  // The large frames still complete once their bodies come.
  ASSERT_EQ(0, peer->Listen("BIG_NOTE", 0));
  ASSERT_TRUE(big[0]->Send(std::string((32u << 20) - 4096, 'z')));
  ASSERT_TRUE(peer.WaitCount(1));
  EXPECT_EQ(32u << 20, peer.messages()[0]->size());
}

TEST(BusRobustness, TheHubBoundsWhatAllSlowReadersHoldTogether) {
  DpHub::Ptr hub = StartHub();
  ASSERT_TRUE(hub);
  Peer sender(hub->address(), "sender");
  // Four clients subscribe and never read. Each stays under its own bound (64 MiB), but
  // together they pass the hub's (128 MiB).
  std::vector<std::unique_ptr<RawSocket>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.emplace_back(new RawSocket(hub->address().port()));
    RawHeader listen;
    listen.type = 3;
    ASSERT_TRUE(slow.back()->Send(Hello("slow") + RawFrame(listen, "SLOW_NOTE")));
  }
  ASSERT_TRUE(WaitUntil([&] { return hub->client_count() == 5; }, 3000));
  ASSERT_TRUE(Settle(sender));
  const std::string body(1u << 20, 's');
  for (int i = 0; i < 56; ++i) {
    ASSERT_EQ(qves::DP_OK, sender->SendDpMessage("SLOW_NOTE", i, body.data(), body.size()));
  }
  // The sender waits a moment for readers that take nothing, then goes on; everything it sent
  // has been handled once a subscription made after it is acknowledged.
  ASSERT_TRUE(WaitUntil([&] { return Settle(sender); }, 30000));
  size_t dropped = 0;
  for (auto& s : slow) {
    std::string got;
    if (s->ClosedByPeer(300, &got)) ++dropped;
  }
  EXPECT_GE(dropped, 1u);
  EXPECT_LT(dropped, 4u);
  EXPECT_EQ(1 + 4 - dropped, hub->client_count());
}

// Reads exactly `n` bytes from a pipe within `ms`.
bool ReadPipe(int fd, void* out, size_t n, int ms) {
  char* p = static_cast<char*>(out);
  while (n) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, ms) <= 0) return false;
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

TEST(BusRobustness, AFastSenderWaitsForAReaderThatKeepsReading) {
  DpHub::Ptr hub = StartHub();
  ASSERT_TRUE(hub);
  Peer listener(hub->address(), "listener");
  ASSERT_EQ(0, listener->Listen("FLOOD_NOTE", 0));
  Peer sender(hub->address(), "sender");
  // Far more than a reader may have waiting (64 MiB), sent as fast as the sender can.
  const std::string body(4096, 'f');
  const int count = 40000;
  for (int i = 0; i < count;) {
    int rc = sender->SendDpMessage("FLOOD_NOTE", i, body.data(), body.size());
    if (rc == qves::DP_ERR_BUSY) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ASSERT_EQ(qves::DP_OK, rc);
    ++i;
  }
  ASSERT_TRUE(listener.WaitCount(count, 20000)) << listener.count();
  EXPECT_TRUE(listener.errors().empty());
  auto got = listener.messages();
  for (int i = 0; i < count; i += 997) EXPECT_EQ(uint32_t(i), got[i]->id());
}

TEST(BusRobustness, ConnectionsAreCappedAndDescriptorsKeptInReserve) {
  int to_child[2], from_child[2];
  ASSERT_EQ(0, pipe(to_child));
  ASSERT_EQ(0, pipe(from_child));
  char log_path[] = "/tmp/bus_cap_log_XXXXXX";
  int log_fd = mkstemp(log_path);
  ASSERT_GE(log_fd, 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The hub's process, with a small descriptor limit as on a camera. It stands for the
    // process that also serves the store: it must still be able to open descriptors.
    dup2(log_fd, 2);
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &rl);
    DpHub::Ptr hub = StartHub();
    int port = hub ? hub->address().port() : 0;
    char c;
    if (write(from_child[1], &port, sizeof(port)) != sizeof(port) || read(to_child[0], &c, 1) != 1) _exit(1);
    int report[2] = {static_cast<int>(hub->client_count()), 0};
    std::vector<int> fds;
    for (int i = 0; i < 32; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) break;
      fds.push_back(fd);
    }
    report[1] = static_cast<int>(fds.size());
    for (int fd : fds) close(fd);
    if (write(from_child[1], report, sizeof(report)) != sizeof(report)) _exit(1);
    (void)!read(to_child[0], &c, 1);
    _exit(0);
  }
  struct Reap {
    pid_t pid;
    int fd;
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(fd);
    }
  } reap{pid, to_child[1]};
  close(to_child[0]);
  close(from_child[1]);
  int port = 0;
  ASSERT_TRUE(ReadPipe(from_child[0], &port, sizeof(port), 5000));
  ASSERT_GT(port, 0);

  // 100 clients that greet, then 500 sockets that never say anything.
  std::vector<std::unique_ptr<RawSocket>> flood;
  for (int i = 0; i < 600; ++i) {
    flood.emplace_back(new RawSocket(port));
    if (i < 100) {
      ASSERT_TRUE(flood.back()->Send(Hello("greeted")));
    }
  }
  // Real clients still get in (silent sockets make room) and are served.
  const SocketAddress addr("127.0.0.1", port);
  Peer answerer(addr, "answerer");
  answerer.on_message = [](DpClient::Ptr c, DpMessage::Ptr m) {
    m->SetReply("served");
    c->Response(m);
  };
  ASSERT_TRUE(WaitUntil([&] { return answerer->Listen("CAP_REQ", 1) == 0; }, 5000));
  Peer caller(addr, "caller");
  // A newcomer that finds the hub full may be turned away once; it comes back by itself.
  std::string reply;
  EXPECT_TRUE(WaitUntil([&] {
    return caller->SendDpMessage("CAP_REQ", 0, "?", 1, &reply, 3000) == qves::DP_OK;
  }, 5000));
  EXPECT_EQ("served", reply);
  // The greeted clients were kept.
  for (int i = 0; i < 100; ++i) {
    std::string got;
    EXPECT_FALSE(flood[i]->ClosedByPeer(0, &got)) << i;
  }

  char go = 'r';
  ASSERT_EQ(1, write(to_child[1], &go, 1));
  int report[2] = {0, 0};
  ASSERT_TRUE(ReadPipe(from_child[0], report, sizeof(report), 5000));
  close(from_child[0]);
  EXPECT_LE(report[0], 256 - 64) << "clients at the hub";
  EXPECT_GE(report[0], 102) << "clients at the hub";
  EXPECT_EQ(32, report[1]) << "descriptors the process could still open";
  std::ifstream log(log_path);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  unlink(log_path);
  close(log_fd);
  size_t lines = 0;
  for (const char* what : {"refused a connection", "accept failed"}) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++lines;
  }
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 2u) << text.substr(0, 2000);
}

TEST(BusRobustness, ClientsReconnectAndListenAgainAfterTheHubRestarts) {
  DpHub::Ptr hub = StartHub();
  ASSERT_TRUE(hub);
  const SocketAddress addr = hub->address();
  Peer listener(addr, "listener");
  ASSERT_EQ(0, listener->Listen("RESTART_NOTE", 0));
  Peer answerer(addr, "answerer");
  answerer.on_message = [](DpClient::Ptr c, DpMessage::Ptr m) {
    if (!m->expects_response()) return;
    m->SetReply("answered " + m->body());
    c->Response(m);
  };
  ASSERT_EQ(0, answerer->Listen("RESTART_REQ", 1));
  Peer sender(addr, "sender");
  Peer* all[] = {&listener, &answerer, &sender};

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    hub.reset();
    ASSERT_TRUE(WaitUntil([&] {
      for (Peer* p : all) {
        if ((*p)->IsConnected()) return false;
      }
      return true;
    }, 3000));
    for (Peer* p : all) {
      EXPECT_TRUE(WaitUntil([p, round] { return p->errors().size() >= size_t(round); }, 3000));
    }
    // While there is no hub, sends fail at once.
    std::string reply;
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(qves::DP_ERR_NOT_CONNECTED, sender->SendDpMessage("RESTART_REQ", 0, "x", 1, &reply, 3000));
    EXPECT_EQ(qves::DP_ERR_NOT_CONNECTED, sender->SendDpMessage("RESTART_NOTE", 0, "x", 1));
    EXPECT_LT(ElapsedMs(t0), 100);

    hub = StartHub(addr.port());
    ASSERT_TRUE(hub) << "port " << addr.port() << " taken meanwhile";
    ASSERT_TRUE(WaitUntil([&] {
      for (Peer* p : all) {
        if (!(*p)->IsConnected()) return false;
      }
      return true;
    }, 5000));
    ASSERT_TRUE(listener.Synced());
    ASSERT_TRUE(answerer.Synced());

    std::string body = "round " + std::to_string(round);
    ASSERT_EQ(qves::DP_OK, sender->SendDpMessage("RESTART_REQ", 0, body.data(), body.size(), &reply, 2000));
    EXPECT_EQ("answered " + body, reply);
    ASSERT_GT(sender->SendDpMessage("RESTART_NOTE", 0, body.data(), body.size()), 0);
    ASSERT_TRUE(listener.WaitCount(size_t(round)));
    EXPECT_EQ(body, listener.messages().back()->body());
  }
}

TEST(BusRobustness, ClientMadeBeforeTheHubSubscribesOnceItComes) {
  int port;
  {
    DpHub::Ptr probe = StartHub();
    ASSERT_TRUE(probe);
    port = probe->address().port();
  }
  const SocketAddress addr("127.0.0.1", port);
  Peer early(addr, "early");
  ASSERT_TRUE(early.client());
  EXPECT_FALSE(early->IsConnected());
  early.on_message = [](DpClient::Ptr c, DpMessage::Ptr m) {
    m->SetReply("early bird");
    c->Response(m);
  };
  EXPECT_EQ(qves::DP_ERR_NOT_CONNECTED, early->Listen("EARLY_REQ", 1));

  DpHub::Ptr hub = StartHub(port);
  ASSERT_TRUE(hub);
  ASSERT_TRUE(WaitUntil([&] { return early->IsConnected(); }, 5000));
  ASSERT_TRUE(early.Synced());
  Peer sender(addr, "sender");
  std::string reply;
  EXPECT_EQ(qves::DP_OK, sender->SendDpMessage("EARLY_REQ", 0, "", 0, &reply, 2000));
  EXPECT_EQ("early bird", reply);
}

TEST(BusRobustness, HubListensOnLoopbackOnly) {
  struct Case {
    const char* ip;
  } cases[] = {{"0.0.0.0"}, {"127.0.0.1"}, {"192.0.2.7"}, {"localhost"}};
  for (const Case& c : cases) {
    DpHub hub;
    ASSERT_TRUE(hub.Start(SocketAddress(c.ip, 0))) << c.ip;
    EXPECT_EQ("127.0.0.1", hub.address().ipaddr()) << c.ip;
    EXPECT_GT(hub.address().port(), 0) << c.ip;
    // Reachable through the loopback address.
    EventService::Ptr es = RunningService("probe");
    DpClient::Ptr client = DpClient::CreateDpClient(es, SocketAddress("0.0.0.0", hub.address().port()), "probe");
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->IsConnected()) << c.ip;
    // A second hub on the same port, or a second start, is refused.
    DpHub other;
    EXPECT_FALSE(other.Start(hub.address())) << c.ip;
    EXPECT_FALSE(hub.Start(SocketAddress("127.0.0.1", 0))) << c.ip;
  }
}

TEST(BusRobustness, CreateDpClientRefusesWhatCannotWork) {
  EventService::Ptr es = RunningService("create");
  EXPECT_FALSE(DpClient::CreateDpClient(EventService::Ptr(), SocketAddress("127.0.0.1", 6101), "x"));
  EXPECT_FALSE(DpClient::CreateDpClient(es, SocketAddress("127.0.0.1", 0), "x"));
  EXPECT_FALSE(DpClient::CreateDpClient(es, SocketAddress(), "x"));
  DpClient::Ptr c = DpClient::CreateDpClient(es, SocketAddress("127.0.0.1", 1), "x");
  ASSERT_TRUE(c);  // nobody listens there yet; the client keeps trying
  EXPECT_FALSE(c->IsConnected());
  DpClient::DestoryDpClient(c);
  EXPECT_FALSE(c);
}

}  // namespace
}  // namespace bustest
