#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net_test_support.h"
#include "qves/async_listener.h"
#include "qves/async_packet_socket.h"
#include "qves/async_socket.h"
#include "qves/event_service.h"
#include "qves/mem_buffer.h"
#include "sigslot/sigslot.h"

using namespace qves;
using nettest::PumpFor;
using nettest::PumpUntil;
using nettest::Text;

namespace {

// One end as a packet socket: collects packets and keeps asking for the next one.
class PacketEnd : public sigslot::has_slots {
 public:
  void Attach(const AsyncPacketSocket::Ptr& s) {
    sock = s;
    s->SignalReadPacket.connect(this, &PacketEnd::OnPacket);
    s->SignalWriteEvent.connect(this, &PacketEnd::OnWrite);
    s->SignalErrorEvent.connect(this, &PacketEnd::OnError);
  }
  void OnPacket(AsyncPacketSocket::Ptr s, boost::shared_ptr<MemBuffer> b, uint16_t flag) {
    packets.emplace_back(flag, Text(b));
    if (keep_reading) s->AsyncRead();
  }
  void OnWrite(AsyncPacketSocket::Ptr) { ++writes; }
  void OnError(AsyncPacketSocket::Ptr, int err) {
    ++errors;
    error = err;
  }
  AsyncPacketSocket::Ptr sock;
  std::vector<std::pair<uint16_t, std::string>> packets;
  bool keep_reading = true;
  int writes = 0, errors = 0, error = -1;
};

// A connected pair: `raw` is a plain AsyncSocket (to write arbitrary bytes), `peer` the packet
// socket on the other end.
class PacketTest : public ::testing::Test, public sigslot::has_slots {
 protected:
  void SetUp() override {
    listener = CreateAsyncListener(svc.get());
    listener->SignalNewConnection.connect(this, &PacketTest::OnAccept);
    ASSERT_TRUE(listener->Start(SocketAddress("127.0.0.1", 0)));
    raw = AsyncSocket::Create(svc.get(), AF_INET);
    raw->SignalConnectEvent.connect(this, &PacketTest::OnConnect);
    raw->SignalReadEvent.connect(this, &PacketTest::OnRawRead);
    raw->SignalErrorEvent.connect(this, &PacketTest::OnRawError);
    ASSERT_TRUE(raw->Connect(listener->GetLocalAddress(), 2000));
    ASSERT_TRUE(PumpUntil(svc, [&] { return connected && peer.sock; }));
  }
  // A new connected pair in place of the old one.
  void Fresh() {
    peer.sock.reset();
    peer.packets.clear();
    peer.writes = peer.errors = 0;
    peer.error = -1;
    raw.reset();
    listener.reset();
    connected = raw_closed = false;
    raw_got.clear();
    SetUp();
  }
  void OnAccept(AsyncListener::Ptr, Socket::Ptr s, int err) {
    ASSERT_EQ(err, 0);
    peer.Attach(CreateAsyncPacketSocket(svc.get(), s));
    ASSERT_TRUE(peer.sock);
  }
  void OnConnect(AsyncSocket::Ptr, int err) { connected = (err == 0); }
  void OnRawRead(AsyncSocket::Ptr s, boost::shared_ptr<MemBuffer> b) {
    raw_got += Text(b);
    s->AsyncRead();
  }
  void OnRawError(AsyncSocket::Ptr, int) { raw_closed = true; }

  // Writes raw bytes and lets them travel.
  void Send(const std::string& bytes) {
    ASSERT_TRUE(raw->AsyncWrite(bytes.data(), bytes.size()));
    PumpFor(svc, 20);
  }
  static std::string Frame(uint16_t flag, const std::string& payload) {
    std::string h = {'Q', 'P', static_cast<char>(flag >> 8), static_cast<char>(flag & 0xFF)};
    uint32_t n = static_cast<uint32_t>(payload.size());
    h += static_cast<char>(n >> 24);
    h += static_cast<char>(n >> 16);
    h += static_cast<char>(n >> 8);
    h += static_cast<char>(n);
    return h + payload;
  }

  EventService::Ptr svc = EventService::CreateCurrentEventService("net_packet_test");
  AsyncListener::Ptr listener;
  AsyncSocket::Ptr raw;
  PacketEnd peer;
  bool connected = false, raw_closed = false;
  std::string raw_got;
};

}  // namespace

TEST_F(PacketTest, WritesTheDocumentedFrames) {
  ASSERT_TRUE(raw->AsyncRead());
  ASSERT_TRUE(peer.sock->AsyncWritePacket("p", 1, 1));
  ASSERT_TRUE(peer.sock->AsyncWritePacket(MemBuffer::CreateMemBuffer("hello", 5), 0x1234));
  ASSERT_TRUE(peer.sock->AsyncWritePacket(nullptr, 0, 7));  // empty packets are packets too
  const std::string want = Frame(1, "p") + Frame(0x1234, "hello") + Frame(7, "");
  ASSERT_TRUE(PumpUntil(svc, [&] { return raw_got.size() >= want.size(); }));
  EXPECT_EQ(raw_got, want);
  ASSERT_TRUE(PumpUntil(svc, [&] { return peer.writes == 3; }));
}

TEST_F(PacketTest, ReassemblesFragmentedAndCoalescedFramesOnePacketPerRequest) {
  const std::string big = nettest::Pattern(200000, 7);
  std::string stream = Frame(0, "first") + Frame(2, std::string("\x00\x05qvid1", 7)) +
                       Frame(65535, "") + Frame(5, big) + Frame(1, "p");
  peer.keep_reading = false;
  ASSERT_TRUE(peer.sock->AsyncRead());
  // Byte by byte through the first header, then pieces of uneven size.
  for (size_t i = 0; i < 8; ++i) Send(stream.substr(i, 1));
  EXPECT_TRUE(peer.packets.empty());  // a header alone is no packet
  size_t off = 8;
  for (size_t n = 3; off < stream.size(); n = n * 2 + 1) {
    size_t len = std::min(n, stream.size() - off);
    ASSERT_TRUE(raw->AsyncWrite(stream.data() + off, len));
    off += len;
  }
  // Only one packet per request, even though all of them are buffered by now.
  ASSERT_TRUE(PumpUntil(svc, [&] { return peer.packets.size() == 1; }));
  PumpFor(svc, 50);
  ASSERT_EQ(peer.packets.size(), 1u);
  peer.keep_reading = true;
  ASSERT_TRUE(peer.sock->AsyncRead());
  ASSERT_TRUE(PumpUntil(svc, [&] { return peer.packets.size() == 5; }));
  EXPECT_EQ(peer.packets[0], std::make_pair(uint16_t(0), std::string("first")));
  EXPECT_EQ(peer.packets[1], std::make_pair(uint16_t(2), std::string("\x00\x05qvid1", 7)));
  EXPECT_EQ(peer.packets[2], std::make_pair(uint16_t(65535), std::string()));
  EXPECT_EQ(peer.packets[3].first, 5);
  EXPECT_TRUE(peer.packets[3].second == big);
  EXPECT_EQ(peer.packets[4], std::make_pair(uint16_t(1), std::string("p")));
  EXPECT_EQ(peer.errors, 0);
}

TEST_F(PacketTest, BadHeadersCloseTheConnectionWithoutBufferingThePayload) {
  struct Case {
    const char* name;
    std::string bytes;
    int error;
  };
  const size_t limit = 1024;
  std::string oversized = Frame(0, "").substr(0, 4) + std::string("\xFF\xFF\xFF\xF0", 4);
  std::string just_over = Frame(0, std::string(limit + 1, 'x'));
  std::string bad_magic = "GET / HTTP/1.1\r\n\r\n";
  const Case cases[] = {
      {"announces ~4 GiB", oversized, EMSGSIZE},
      {"one byte over the limit", just_over, EMSGSIZE},
      {"not our protocol", bad_magic, EPROTO},
      {"good packet then garbage", Frame(3, "ok") + bad_magic, EPROTO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    peer.sock->SetMaxPacketSize(limit);
    ASSERT_TRUE(peer.sock->AsyncRead());
    ASSERT_TRUE(raw->AsyncRead());
    ASSERT_TRUE(raw->AsyncWrite(c.bytes.data(), c.bytes.size()));
    ASSERT_TRUE(PumpUntil(svc, [&] { return peer.errors > 0; }));
    EXPECT_EQ(peer.error, c.error);
    EXPECT_TRUE(peer.sock->IsClosed());
    EXPECT_FALSE(peer.sock->AsyncRead());
    EXPECT_FALSE(peer.sock->AsyncWritePacket("x", 1, 0));
    ASSERT_TRUE(PumpUntil(svc, [&] { return raw_closed; }));  // the peer sees the close
    for (auto& p : peer.packets) EXPECT_EQ(p.second, "ok");
  }
}

TEST_F(PacketTest, PacketSocketMayBeReleasedInsideItsPacketSignal) {
  struct Dropper : sigslot::has_slots {
    void OnPacket(AsyncPacketSocket::Ptr s, boost::shared_ptr<MemBuffer> b, uint16_t) {
      got = Text(b);
      s->AsyncRead();  // a request the dying socket never answers
      sock.reset();
    }
    AsyncPacketSocket::Ptr sock;
    std::string got;
  } dropper;
  dropper.sock = peer.sock;
  peer.sock->SignalReadPacket.disconnect(&peer);
  peer.sock->SignalReadPacket.connect(&dropper, &Dropper::OnPacket);
  peer.sock.reset();
  ASSERT_TRUE(dropper.sock->AsyncRead());
  Send(Frame(0, "one") + Frame(0, "two"));  // both in one read
  ASSERT_TRUE(PumpUntil(svc, [&] { return !dropper.sock; }));
  EXPECT_EQ(dropper.got, "one");
  ASSERT_TRUE(raw->AsyncRead());
  ASSERT_TRUE(PumpUntil(svc, [&] { return raw_closed; }));  // released means closed
  EXPECT_EQ(peer.errors, 0);
}

TEST_F(PacketTest, RoundTripBetweenTwoPacketSockets) {
  // Wrap our raw end too and talk packets both ways.
  PacketEnd me;
  me.Attach(AsyncPacketSocket::Create(raw));
  ASSERT_TRUE(me.sock);
  ASSERT_TRUE(me.sock->AsyncRead());
  ASSERT_TRUE(peer.sock->AsyncRead());
  EXPECT_EQ(me.sock->remote_addr(), listener->GetLocalAddress());
  EXPECT_EQ(peer.sock->ip_addr(), "127.0.0.1");
  for (uint16_t ch = 0; ch < 8; ++ch) {
    std::string body = std::to_string(ch) + std::string(ch * 3000, char('a' + ch));
    ASSERT_TRUE(me.sock->AsyncWritePacket(body.data(), body.size(), ch));
    ASSERT_TRUE(peer.sock->AsyncWritePacket(body.data(), body.size(), uint16_t(100 + ch)));
  }
  ASSERT_TRUE(PumpUntil(svc, [&] { return me.packets.size() == 8 && peer.packets.size() == 8; }));
  for (uint16_t ch = 0; ch < 8; ++ch) {
    std::string body = std::to_string(ch) + std::string(ch * 3000, char('a' + ch));
    EXPECT_EQ(peer.packets[ch], std::make_pair(ch, body));
    EXPECT_EQ(me.packets[ch], std::make_pair(uint16_t(100 + ch), body));
  }
  // Too large to send: refused, connection kept.
  me.sock->SetMaxPacketSize(10);
  EXPECT_FALSE(me.sock->AsyncWritePacket(std::string(11, 'x').data(), 11, 0));
  EXPECT_TRUE(me.sock->IsOpen());
  // The peer's close reaches the other side as an error signal with 0.
  peer.sock->Close();
  ASSERT_TRUE(PumpUntil(svc, [&] { return me.errors > 0; }));
  EXPECT_EQ(me.error, 0);
  EXPECT_EQ(peer.errors, 0);
}
