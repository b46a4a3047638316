// TCP listener and outgoing connecter. Both hand out plain connected sockets (qves::Socket) that
// the receiver wraps in an AsyncSocket or AsyncPacketSocket on the service of its choice.
// Signals come on the owning service's thread; the objects may be released from inside them.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <memory>

#include "qves/socket.h"
#include "qves/socket_address.h"
#include "sigslot/sigslot.h"

namespace qves {

class EventService;
class AsyncListenerImpl;
class AsyncConnecterImpl;

class AsyncListener : public boost::enable_shared_from_this<AsyncListener> {
 public:
  typedef boost::shared_ptr<AsyncListener> Ptr;

  // Start() flags.
  enum { LISTEN_REUSE_ADDR = 1 };
  static constexpr int kBacklog = 128;

  static Ptr Create(EventService* service);
  ~AsyncListener();

  // Binds and listens on `addr` and starts accepting. The IPv6 any-address ("::") also takes
  // IPv4 connections. With LISTEN_REUSE_ADDR the port may be taken again at once after a
  // restart. False (nothing left open) when the address cannot be bound or the listener is
  // already started.
  bool Start(const SocketAddress& addr, int flags = LISTEN_REUSE_ADDR);
  // Stops accepting and closes the port; no signal follows.
  void Close();
  bool IsListening() const;
  // The bound address (with the port the system chose for port 0).
  SocketAddress GetLocalAddress() const;
  EventService* service() const;

  // (listener, accepted socket, 0) for each connection; (listener, null, errno) when accepting
  // fails (the listener keeps going and tries again a little later).
  sigslot::signal3<Ptr, Socket::Ptr, int> SignalNewConnection;

 private:
  explicit AsyncListener(EventService* service);
  friend class AsyncListenerImpl;
  std::unique_ptr<AsyncListenerImpl> impl_;
};

class AsyncConnecter : public boost::enable_shared_from_this<AsyncConnecter> {
 public:
  typedef boost::shared_ptr<AsyncConnecter> Ptr;

  static Ptr Create(EventService* service);
  ~AsyncConnecter();

  // Starts one connection attempt. The result comes as SignalConnectEvent: the connected socket
  // and 0, or null and an errno value (ETIMEDOUT after `timeout_ms`; <= 0 leaves the time to
  // the system). False when an attempt is in progress or the address has no port or does not
  // resolve.
  bool Connect(const SocketAddress& addr, int timeout_ms);
  // Abandons the attempt in progress; no signal follows.
  void Close();
  bool IsConnecting() const;
  const SocketAddress& remote_addr() const;
  EventService* service() const;

  // (connecter, socket or null, 0 or errno)
  sigslot::signal3<Ptr, Socket::Ptr, int> SignalConnectEvent;

 private:
  explicit AsyncConnecter(EventService* service);
  friend class AsyncConnecterImpl;
  std::unique_ptr<AsyncConnecterImpl> impl_;
};

AsyncListener::Ptr CreateAsyncListener(EventService* service);
AsyncConnecter::Ptr CreateAsyncConnect(EventService* service);

}  // namespace qves
