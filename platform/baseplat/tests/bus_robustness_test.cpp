// The hub against bad input and restarts; clients against a hub that comes and goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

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
