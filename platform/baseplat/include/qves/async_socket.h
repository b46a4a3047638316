// Asynchronous TCP socket driven by an event service.
//
// Every signal is emitted on the service's thread; use the socket from that thread once it is
// running (creating it, connecting slots and the first call may happen on any thread while no
// callback of the socket can run yet). A socket may be released or closed from inside any of its
// own signals. Close() does not emit a signal.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "qves/socket.h"
#include "qves/socket_address.h"
#include "sigslot/sigslot.h"

namespace qves {

class EventService;
class MemBuffer;
class AsyncSocketImpl;

class AsyncSocket : public boost::enable_shared_from_this<AsyncSocket> {
 public:
  typedef boost::shared_ptr<AsyncSocket> Ptr;

  enum ConnState { CS_CLOSED = 0, CS_CONNECTING = 1, CS_CONNECTED = 2 };

  // Bytes queued for sending at most, by default. A write beyond it closes the connection with
  // ENOBUFS: a peer that stops reading cannot make us buffer without limit.
  static constexpr size_t kDefaultMaxPending = 8u << 20;
  // Bytes one read delivers at most.
  static constexpr size_t kReadChunk = 64u << 10;

  // Wraps a connected socket (from a listener or connecter); the descriptor moves into the new
  // object. Null when the service or socket is null or the descriptor cannot be used.
  static Ptr Create(EventService* service, const Socket::Ptr& connected);
  // An unconnected socket for Connect(); `family` AF_INET or AF_INET6. Null on failure.
  static Ptr Create(EventService* service, int family = AF_INET);

  ~AsyncSocket();

  // Starts connecting; the result comes as SignalConnectEvent. `timeout_ms` <= 0 waits as long
  // as the system does. False when the attempt cannot start (wrong state, no address).
  bool Connect(const SocketAddress& addr, int timeout_ms = 0);

  // Requests one read: SignalReadEvent brings the bytes that arrived (at most kReadChunk) once
  // some are there. A read already requested stays requested. False when not connected.
  bool AsyncRead();

  // Queues bytes for sending; SignalWriteEvent follows when they have all left. The buffer's
  // unread bytes are copied and the buffer is left as it is. False when not connected, for an
  // empty write, or when the queue would exceed its limit (the socket is then closed and
  // SignalErrorEvent brings ENOBUFS).
  bool AsyncWrite(const boost::shared_ptr<MemBuffer>& buffer);
  bool AsyncWrite(const void* data, size_t len);

  // Closes now; queued bytes are dropped and no further signal comes.
  void Close();

  int GetState() const;
  bool IsOpen() const { return GetState() == CS_CONNECTED; }
  bool IsClosed() const { return GetState() == CS_CLOSED; }
  bool IsConnecting() const { return GetState() == CS_CONNECTING; }

  // Addresses of the connection, kept after it closes.
  SocketAddress GetLocalAddress() const;
  SocketAddress GetRemoteAddress() const;
  const SocketAddress& remote_addr() const;
  const SocketAddress& local_addr() const;
  // The peer's IP as text.
  std::string ip_addr() const { return remote_addr().ipaddr(); }

  // Blocks (4 KiB pieces of each queued write) and bytes waiting to be sent.
  size_t GetBlockCount() const;
  size_t GetPendingBytes() const;
  // Limit of GetPendingBytes(); 0 restores the default.
  void SetMaxPendingBytes(size_t max_bytes);
  // Caller's option for the next writes (kept and reported; it does not change how bytes are
  // sent).
  void SetSendOption(int option);
  int GetSendOption() const;
  // setsockopt on the descriptor; 0 or -1.
  int SetOption(int level, int option, int value);

  EventService* service() const;

  // (socket, the bytes read)
  sigslot::signal2<Ptr, boost::shared_ptr<MemBuffer>> SignalReadEvent;
  // (socket): one write has left in full (once per successful AsyncWrite, in order).
  sigslot::signal1<Ptr> SignalWriteEvent;
  // (socket, 0 connected, else an errno value) after Connect().
  sigslot::signal2<Ptr, int> SignalConnectEvent;
  // (socket, errno value; 0 when the peer closed in order): the connection has ended and the
  // socket is closed.
  sigslot::signal2<Ptr, int> SignalErrorEvent;

 private:
  explicit AsyncSocket(EventService* service);
  friend class AsyncSocketImpl;
  std::unique_ptr<AsyncSocketImpl> impl_;
};

// Wraps a connected socket on `service` (null on failure).
AsyncSocket::Ptr CreateAsyncSocket(EventService* service, const Socket::Ptr& connected);

}  // namespace qves
