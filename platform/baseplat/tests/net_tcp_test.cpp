#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "qves/async_listener.h"
#include "qves/async_socket.h"
#include "qves/event_service.h"
#include "qves/mem_buffer.h"
#include "sigslot/sigslot.h"

using namespace qves;
using nettest::PumpFor;
using nettest::PumpUntil;
using nettest::Text;

namespace {

// Accepts connections and sends every byte back.
class EchoServer : public sigslot::has_slots {
 public:
  explicit EchoServer(EventService* s) : service(s), listener(AsyncListener::Create(s)) {
    listener->SignalNewConnection.connect(this, &EchoServer::OnAccept);
  }
  SocketAddress Start(const std::string& ip = "127.0.0.1") {
    EXPECT_TRUE(listener->Start(SocketAddress(ip, 0)));
    return listener->GetLocalAddress();
  }
  void OnAccept(AsyncListener::Ptr, Socket::Ptr sock, int err) {
    ASSERT_EQ(err, 0);
    ASSERT_TRUE(sock);
    accepted_on = EventService::Current();
    AsyncSocket::Ptr a = CreateAsyncSocket(service, sock);
    ASSERT_TRUE(a);
    a->SignalReadEvent.connect(this, &EchoServer::OnRead);
    a->SignalErrorEvent.connect(this, &EchoServer::OnError);
    EXPECT_TRUE(a->AsyncRead());
    conns.push_back(a);
  }
  void OnRead(AsyncSocket::Ptr s, boost::shared_ptr<MemBuffer> b) {
    EXPECT_TRUE(s->AsyncWrite(b));
    EXPECT_TRUE(s->AsyncRead());
  }
  void OnError(AsyncSocket::Ptr, int err) {
    ++closed;
    last_error = err;
  }

  EventService* service;
  AsyncListener::Ptr listener;
  std::vector<AsyncSocket::Ptr> conns;
  EventService* accepted_on = nullptr;
  int closed = 0;
  int last_error = -1;
};

// Collects what one client socket reports.
class Client : public sigslot::has_slots {
 public:
  void Attach(const AsyncSocket::Ptr& s) {
    sock = s;
    s->SignalReadEvent.connect(this, &Client::OnRead);
    s->SignalWriteEvent.connect(this, &Client::OnWrite);
    s->SignalErrorEvent.connect(this, &Client::OnError);
    s->SignalConnectEvent.connect(this, &Client::OnConnect);
  }
  void OnRead(AsyncSocket::Ptr s, boost::shared_ptr<MemBuffer> b) {
    got += Text(b);
    if (keep_reading) s->AsyncRead();
  }
  void OnWrite(AsyncSocket::Ptr) { ++writes; }
  void OnError(AsyncSocket::Ptr, int err) {
    ++errors;
    error = err;
  }
  void OnConnect(AsyncSocket::Ptr, int err) {
    ++connects;
    connect_error = err;
  }

  AsyncSocket::Ptr sock;
  std::string got;
  bool keep_reading = true;
  int writes = 0, errors = 0, error = -1, connects = 0, connect_error = -1;
};

// Result of one connecter.
class ConnectResult : public sigslot::has_slots {
 public:
  void OnConnect(AsyncConnecter::Ptr, Socket::Ptr s, int err) {
    ++calls;
    socket = s;
    error = err;
  }
  Socket::Ptr socket;
  int calls = 0, error = -1;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int FreePort(EventService* s) {
  AsyncListener::Ptr l = AsyncListener::Create(s);
  EXPECT_TRUE(l->Start(SocketAddress("127.0.0.1", 0)));
  int port = l->GetLocalAddress().port();
  l->Close();
  return port;
}

class TcpTest : public ::testing::Test {
 protected:
  EventService::Ptr svc = EventService::CreateCurrentEventService("net_tcp_test");
};

}  // namespace

TEST_F(TcpTest, EchoesLargeDataInOrderOverLoopback) {
  EchoServer server(svc.get());
  SocketAddress addr = server.Start();
  ASSERT_NE(addr.port(), 0);

  Client c;
  c.Attach(AsyncSocket::Create(svc.get(), AF_INET));
  ASSERT_TRUE(c.sock);
  EXPECT_TRUE(c.sock->IsClosed());
  EXPECT_FALSE(c.sock->AsyncRead());  // not connected yet
  EXPECT_FALSE(c.sock->AsyncWrite("x", 1));
  ASSERT_TRUE(c.sock->Connect(addr, 2000));
  EXPECT_TRUE(c.sock->IsConnecting());
  EXPECT_FALSE(c.sock->Connect(addr, 2000));  // one attempt at a time
  ASSERT_TRUE(PumpUntil(svc, [&] { return c.connects == 1; }));
  ASSERT_EQ(c.connect_error, 0);
  ASSERT_TRUE(c.sock->IsOpen());
  EXPECT_EQ(c.sock->remote_addr(), addr);
  EXPECT_TRUE(c.sock->local_addr().IsLoopbackIP());
  EXPECT_EQ(c.sock->ip_addr(), "127.0.0.1");

  // 600 KiB in writes of uneven sizes, some as buffers, some as raw bytes.
  const std::string data = nettest::Pattern(600 * 1024);
  size_t off = 0;
  int writes = 0;
  for (size_t n = 1; off < data.size(); n = n * 3 + 7) {
    size_t len = std::min(n, data.size() - off);
    if (writes % 2)
      ASSERT_TRUE(c.sock->AsyncWrite(MemBuffer::CreateMemBuffer(data.data() + off, len)));
    else
      ASSERT_TRUE(c.sock->AsyncWrite(data.data() + off, len));
    off += len;
    ++writes;
  }
  EXPECT_GT(c.sock->GetPendingBytes(), 0u);
  ASSERT_TRUE(c.sock->AsyncRead());
  ASSERT_TRUE(PumpUntil(svc, [&] { return c.got.size() >= data.size(); }));
  EXPECT_TRUE(c.got == data) << "echoed bytes differ";
  ASSERT_TRUE(PumpUntil(svc, [&] { return c.writes == writes; }));
  EXPECT_EQ(c.sock->GetPendingBytes(), 0u);
  EXPECT_EQ(c.sock->GetBlockCount(), 0u);
  EXPECT_EQ(server.accepted_on, svc.get());
  EXPECT_EQ(c.errors, 0);
}

TEST_F(TcpTest, RefusedAndAbandonedConnectsReportOnceOrNotAtAll) {
  const int port = FreePort(svc.get());
  const SocketAddress nobody("127.0.0.1", port);

  // Connecter: refused -> no socket and the error.
  ConnectResult r;
  AsyncConnecter::Ptr conn = CreateAsyncConnect(svc.get());
  conn->SignalConnectEvent.connect(&r, &ConnectResult::OnConnect);
  ASSERT_TRUE(conn->Connect(nobody, 2000));
  EXPECT_TRUE(conn->IsConnecting());
  ASSERT_TRUE(PumpUntil(svc, [&] { return r.calls > 0; }));
  EXPECT_EQ(r.error, ECONNREFUSED);
  EXPECT_FALSE(r.socket);
  EXPECT_FALSE(conn->IsConnecting());

  // AsyncSocket::Connect: the same through its own signal; the socket stays closed.
  Client c;
  c.Attach(AsyncSocket::Create(svc.get(), AF_INET));
  ASSERT_TRUE(c.sock->Connect(nobody, 2000));
  ASSERT_TRUE(PumpUntil(svc, [&] { return c.connects > 0; }));
  EXPECT_EQ(c.connect_error, ECONNREFUSED);
  EXPECT_TRUE(c.sock->IsClosed());
  EXPECT_FALSE(c.sock->Connect(nobody, 2000));  // a socket is connected once at most

  // Attempts that cannot start.
  EXPECT_FALSE(conn->Connect(SocketAddress("127.0.0.1", 0), 100));
  EXPECT_FALSE(conn->Connect(SocketAddress(), 100));

  // A connecter closed before the result, or released, never reports.
  EchoServer server(svc.get());
  SocketAddress addr = server.Start();
  ConnectResult closed, released;
  AsyncConnecter::Ptr c1 = CreateAsyncConnect(svc.get());
  AsyncConnecter::Ptr c2 = CreateAsyncConnect(svc.get());
  c1->SignalConnectEvent.connect(&closed, &ConnectResult::OnConnect);
  c2->SignalConnectEvent.connect(&released, &ConnectResult::OnConnect);
  ASSERT_TRUE(c1->Connect(addr, 2000));
  ASSERT_TRUE(c2->Connect(addr, 2000));
  c1->Close();
  c2.reset();
  PumpFor(svc, 100);
  EXPECT_EQ(closed.calls, 0);
  EXPECT_EQ(released.calls, 0);

  // The closed connecter can be used again.
  ASSERT_TRUE(c1->Connect(addr, 2000));
  ASSERT_TRUE(PumpUntil(svc, [&] { return closed.calls > 0; }));
  EXPECT_EQ(closed.error, 0);
  ASSERT_TRUE(closed.socket);
  EXPECT_EQ(closed.socket->GetRemoteAddress(), addr);
}

TEST_F(TcpTest, ConnectsThatHangGiveUpAfterTheirTimeout) {
  // A listener that never accepts and whose queue is full at once: further handshakes hang.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const SocketAddress stuck("127.0.0.1", ntohs(a.sin_port));

  const int kAttempts = 4;
  std::vector<ConnectResult> results(kAttempts);
  std::vector<AsyncConnecter::Ptr> conns;
  for (int i = 0; i < kAttempts; ++i) {
    conns.push_back(CreateAsyncConnect(svc.get()));
    conns.back()->SignalConnectEvent.connect(&results[i], &ConnectResult::OnConnect);
    ASSERT_TRUE(conns.back()->Connect(stuck, 300));
  }
  Client c;
  c.Attach(AsyncSocket::Create(svc.get(), AF_INET));
  ASSERT_TRUE(c.sock->Connect(stuck, 300));
  ASSERT_TRUE(PumpUntil(svc, [&] {
    for (auto& r : results)
      if (r.calls == 0) return false;
    return c.connects > 0;
  }));
  int timeouts = 0;
  for (auto& r : results) {
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.error == 0 || r.error == ETIMEDOUT) << r.error;
    EXPECT_EQ(r.error == 0, static_cast<bool>(r.socket));
    timeouts += r.error == ETIMEDOUT;
  }
  EXPECT_GT(timeouts, 0);
  EXPECT_EQ(c.connect_error, ETIMEDOUT);
  EXPECT_TRUE(c.sock->IsClosed());
  PumpFor(svc, 50);  // nothing more arrives after the time-out
  EXPECT_EQ(c.connects, 1);
  for (auto& r : results) EXPECT_EQ(r.calls, 1);
  ::close(fd);
}

TEST_F(TcpTest, PeerCloseIsSignalledAndOwnCloseIsSilent) {
  // The server drops every connection as soon as it has accepted it.
  AsyncListener::Ptr l = CreateAsyncListener(svc.get());
  struct Dropper : sigslot::has_slots {
    void OnAccept(AsyncListener::Ptr, Socket::Ptr s, int) {
      ++n;
      s->Close();
    }
    int n = 0;
  } dropper;
  l->SignalNewConnection.connect(&dropper, &Dropper::OnAccept);
  ASSERT_TRUE(l->Start(SocketAddress("127.0.0.1", 0)));

  ConnectResult r;
  AsyncConnecter::Ptr conn = CreateAsyncConnect(svc.get());
  conn->SignalConnectEvent.connect(&r, &ConnectResult::OnConnect);
  ASSERT_TRUE(conn->Connect(l->GetLocalAddress(), 2000));
  ASSERT_TRUE(PumpUntil(svc, [&] { return r.calls > 0; }));
  ASSERT_EQ(r.error, 0);

  Client c;
  c.Attach(CreateAsyncSocket(svc.get(), r.socket));
  ASSERT_TRUE(c.sock);
  EXPECT_FALSE(r.socket->IsOpen());  // the descriptor moved into the async socket
  ASSERT_TRUE(c.sock->AsyncRead());
  ASSERT_TRUE(PumpUntil(svc, [&] { return c.errors > 0; }));
  EXPECT_EQ(c.errors, 1);
  EXPECT_EQ(c.error, 0);  // orderly close by the peer
  EXPECT_TRUE(c.sock->IsClosed());
  EXPECT_FALSE(c.sock->AsyncWrite("late", 4));
  EXPECT_FALSE(c.sock->AsyncRead());
  EXPECT_EQ(c.sock->remote_addr(), l->GetLocalAddress());  // still known after the close

  // Closing our own socket with a read pending and data queued: nothing is signalled.
  EchoServer server(svc.get());
  SocketAddress addr = server.Start();
  Client d;
  d.Attach(AsyncSocket::Create(svc.get(), AF_INET));
  ASSERT_TRUE(d.sock->Connect(addr, 2000));
  ASSERT_TRUE(PumpUntil(svc, [&] { return d.connects > 0; }));
  ASSERT_TRUE(d.sock->AsyncRead());
  ASSERT_TRUE(d.sock->AsyncWrite("abc", 3));
  d.sock->Close();
  ASSERT_TRUE(PumpUntil(svc, [&] { return server.closed > 0; }));  // the server sees the end
  PumpFor(svc, 50);
  EXPECT_EQ(d.errors, 0);
  EXPECT_EQ(d.got, "");
}

TEST_F(TcpTest, ListenerServesSeveralClientsAtOnce) {
  EchoServer server(svc.get());
  SocketAddress addr = server.Start();

  // A second listener cannot take the same port.
  AsyncListener::Ptr other = CreateAsyncListener(svc.get());
  EXPECT_FALSE(other->Start(addr));
  EXPECT_FALSE(other->IsListening());
  EXPECT_FALSE(server.listener->Start(SocketAddress("127.0.0.1", 0)));  // already started

  const int kClients = 8;
  std::vector<Client> clients(kClients);
  std::vector<ConnectResult> results(kClients);
  std::vector<AsyncConnecter::Ptr> conns;
  for (int i = 0; i < kClients; ++i) {
    conns.push_back(CreateAsyncConnect(svc.get()));
    conns.back()->SignalConnectEvent.connect(&results[i], &ConnectResult::OnConnect);
    ASSERT_TRUE(conns.back()->Connect(addr, 2000));
  }
  ASSERT_TRUE(PumpUntil(svc, [&] {
    for (auto& r : results)
      if (r.calls == 0) return false;
    return true;
  }));
  for (int i = 0; i < kClients; ++i) {
    ASSERT_EQ(results[i].error, 0);
    clients[i].Attach(CreateAsyncSocket(svc.get(), results[i].socket));
    ASSERT_TRUE(clients[i].sock);
    std::string msg = "client " + std::to_string(i) + " " + std::string(i * 1000, 'a' + i);
    ASSERT_TRUE(clients[i].sock->AsyncWrite(msg.data(), msg.size()));
    ASSERT_TRUE(clients[i].sock->AsyncRead());
  }
  ASSERT_TRUE(PumpUntil(svc, [&] {
    for (int i = 0; i < kClients; ++i)
      if (clients[i].got.size() < 9 + static_cast<size_t>(i) * 1000) return false;
    return true;
  }));
  std::set<int> ports;
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(clients[i].got, "client " + std::to_string(i) + " " + std::string(i * 1000, 'a' + i));
    ports.insert(clients[i].sock->local_addr().port());
  }
  EXPECT_EQ(ports.size(), static_cast<size_t>(kClients));
  EXPECT_EQ(server.conns.size(), static_cast<size_t>(kClients));

  // After Close the port is free again (address reuse) and nobody is accepted any more.
  server.listener->Close();
  EXPECT_FALSE(server.listener->IsListening());
  AsyncListener::Ptr again = CreateAsyncListener(svc.get());
  EXPECT_TRUE(again->Start(addr));
}

TEST_F(TcpTest, DualStackListenerTakesIPv4AndIPv6Clients) {
  EchoServer server(svc.get());
  AsyncListener::Ptr& l = server.listener;
  ASSERT_TRUE(l->Start(SocketAddress(std::string("[::]:0"))));
  const int port = l->GetLocalAddress().port();
  EXPECT_TRUE(l->GetLocalAddress().IsIPv6());

  std::vector<std::string> targets = {"127.0.0.1"};
  int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (probe >= 0) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) targets.push_back("::1");
    ::close(probe);
  }
  for (const std::string& ip : targets) {
    SCOPED_TRACE(ip);
    Client c;
    c.Attach(AsyncSocket::Create(svc.get(), SocketAddress(ip, port).family()));
    ASSERT_TRUE(c.sock->Connect(SocketAddress(ip, port), 2000));
    ASSERT_TRUE(PumpUntil(svc, [&] { return c.connects > 0; }));
    ASSERT_EQ(c.connect_error, 0);
    ASSERT_TRUE(c.sock->AsyncWrite("ping", 4));
    ASSERT_TRUE(c.sock->AsyncRead());
    ASSERT_TRUE(PumpUntil(svc, [&] { return c.got == "ping"; }));
  }
}

TEST_F(TcpTest, SocketsMayBeReleasedFromInsideTheirOwnSignals) {
  EchoServer server(svc.get());
  SocketAddress addr = server.Start();

  // The read slot drops the only reference to the socket.
  struct SelfDropper : sigslot::has_slots {
    void OnRead(AsyncSocket::Ptr, boost::shared_ptr<MemBuffer> b) {
      got = Text(b);
      sock.reset();
    }
    void OnConnect(AsyncSocket::Ptr s, int err) {
      ASSERT_EQ(err, 0);
      s->AsyncWrite("bye", 3);
      s->AsyncRead();
    }
    AsyncSocket::Ptr sock;
    std::string got;
  } dropper;
  dropper.sock = AsyncSocket::Create(svc.get(), AF_INET);
  dropper.sock->SignalReadEvent.connect(&dropper, &SelfDropper::OnRead);
  dropper.sock->SignalConnectEvent.connect(&dropper, &SelfDropper::OnConnect);
  ASSERT_TRUE(dropper.sock->Connect(addr, 2000));
  ASSERT_TRUE(PumpUntil(svc, [&] { return !dropper.sock; }));
  EXPECT_EQ(dropper.got, "bye");
  ASSERT_TRUE(PumpUntil(svc, [&] { return server.closed == 1; }));  // the connection ended

  // The listener's slot releases the listener; the connecter's slot releases the connecter.
  struct Owner : sigslot::has_slots {
    void OnAccept(AsyncListener::Ptr, Socket::Ptr s, int) {
      accepted = s;
      listener.reset();
    }
    void OnConnect(AsyncConnecter::Ptr, Socket::Ptr s, int err) {
      connected = s;
      error = err;
      connecter.reset();
    }
    AsyncListener::Ptr listener;
    AsyncConnecter::Ptr connecter;
    Socket::Ptr accepted, connected;
    int error = -1;
  } owner;
  owner.listener = CreateAsyncListener(svc.get());
  owner.listener->SignalNewConnection.connect(&owner, &Owner::OnAccept);
  ASSERT_TRUE(owner.listener->Start(SocketAddress("127.0.0.1", 0)));
  owner.connecter = CreateAsyncConnect(svc.get());
  owner.connecter->SignalConnectEvent.connect(&owner, &Owner::OnConnect);
  ASSERT_TRUE(owner.connecter->Connect(owner.listener->GetLocalAddress(), 2000));
  ASSERT_TRUE(PumpUntil(svc, [&] { return !owner.listener && !owner.connecter; }));
  EXPECT_EQ(owner.error, 0);
  EXPECT_TRUE(owner.accepted && owner.accepted->IsOpen());
  EXPECT_TRUE(owner.connected && owner.connected->IsOpen());
}

TEST_F(TcpTest, PeerThatNeverReadsCannotMakeUsBufferWithoutLimit) {
  // The server accepts and keeps the connection but never reads from it.
  AsyncListener::Ptr l = CreateAsyncListener(svc.get());
  struct Holder : sigslot::has_slots {
    void OnAccept(AsyncListener::Ptr, Socket::Ptr s, int) {
      s->SetOption(SOL_SOCKET, SO_RCVBUF, 4096);
      held = s;
    }
    Socket::Ptr held;
  } holder;
  l->SignalNewConnection.connect(&holder, &Holder::OnAccept);
  ASSERT_TRUE(l->Start(SocketAddress("127.0.0.1", 0)));

  Client c;
  c.Attach(AsyncSocket::Create(svc.get(), AF_INET));
  ASSERT_TRUE(c.sock->Connect(l->GetLocalAddress(), 2000));
  ASSERT_TRUE(PumpUntil(svc, [&] { return c.connects > 0 && holder.held; }));
  ASSERT_EQ(c.connect_error, 0);
  c.sock->SetOption(SOL_SOCKET, SO_SNDBUF, 4096);
  const size_t kCap = 256 * 1024;
  c.sock->SetMaxPendingBytes(kCap);

  const std::string chunk = nettest::Pattern(16 * 1024);
  bool refused = false;
  for (int i = 0; i < 4000 && !refused; ++i) {
    refused = !c.sock->AsyncWrite(chunk.data(), chunk.size());
    EXPECT_LE(c.sock->GetPendingBytes(), kCap);
    svc->ProcessMessages(0);
  }
  ASSERT_TRUE(refused) << "the send queue never filled";
  EXPECT_TRUE(c.sock->IsClosed());
  EXPECT_EQ(c.sock->GetPendingBytes(), 0u);
  ASSERT_TRUE(PumpUntil(svc, [&] { return c.errors > 0; }));
  EXPECT_EQ(c.error, ENOBUFS);
  PumpFor(svc, 20);
  EXPECT_EQ(c.errors, 1);
}

TEST(TcpThreads, SignalsRunOnTheThreadOfTheOwningService) {
  EventService::Ptr worker = EventService::CreateEventService(nullptr, "net_worker");
  EventService::Ptr mine = EventService::CreateCurrentEventService("net_main");
  struct Probe : sigslot::has_slots {
    void OnAccept(AsyncListener::Ptr, Socket::Ptr s, int) {
      on = EventService::Current();
      sock = s;
      done = true;
    }
    std::atomic<EventService*> on{nullptr};
    Socket::Ptr sock;
    std::atomic<bool> done{false};
  } probe;
  // Created and started from this thread, used on the worker thread.
  AsyncListener::Ptr l = CreateAsyncListener(worker.get());
  l->SignalNewConnection.connect(&probe, &Probe::OnAccept);
  ASSERT_TRUE(l->Start(SocketAddress("127.0.0.1", 0)));

  ConnectResult r;
  AsyncConnecter::Ptr conn = CreateAsyncConnect(mine.get());
  conn->SignalConnectEvent.connect(&r, &ConnectResult::OnConnect);
  ASSERT_TRUE(conn->Connect(l->GetLocalAddress(), 2000));
  ASSERT_TRUE(PumpUntil(mine, [&] { return r.calls > 0 && probe.done.load(); }));
  EXPECT_EQ(probe.on.load(), worker.get());
  EXPECT_EQ(r.error, 0);
  // Release the listener on its own thread.
  SignalEvent released(false, false);
  worker->PostTask([&] {
    l.reset();
    released.Set();
  });
  EXPECT_EQ(released.Wait(5000), 0);
}
