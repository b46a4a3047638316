// Packets over a TCP connection. Each packet travels as an 8-byte header and its payload:
//
//   offset 0  2 bytes  magic 0x51 0x50 ("QP")
//   offset 2  2 bytes  flag, unsigned, big-endian (the sender's channel number)
//   offset 4  4 bytes  payload length, unsigned, big-endian
//   offset 8  payload
//
// A header with another magic, or announcing more than the receiver's packet limit, ends the
// connection (SignalErrorEvent with EPROTO or EMSGSIZE) before any payload is buffered.
// Signals come on the service's thread; the socket may be released or closed from inside them.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qves/async_socket.h"
#include "qves/socket.h"
#include "qves/socket_address.h"
#include "sigslot/sigslot.h"

namespace qves {

class EventService;
class MemBuffer;

class AsyncPacketSocket : public sigslot::has_slots,
                          public boost::enable_shared_from_this<AsyncPacketSocket> {
 public:
  typedef boost::shared_ptr<AsyncPacketSocket> Ptr;

  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kDefaultMaxPacket = 16u << 20;

  // Over a connected socket (from a listener or connecter). Null on failure.
  static Ptr Create(EventService* service, const Socket::Ptr& connected);
  // Over a connected AsyncSocket, which from now on belongs to the packet socket: its signals
  // are taken over, and nothing else may read from or write to it. Null when it is not open.
  static Ptr Create(const AsyncSocket::Ptr& socket);

  ~AsyncPacketSocket() override;

  // Queues one packet (false when closed, too large, or the send queue is full; see
  // AsyncSocket::AsyncWrite). SignalWriteEvent follows when it has left.
  bool AsyncWritePacket(const boost::shared_ptr<MemBuffer>& payload, uint16_t flag);
  bool AsyncWritePacket(const void* data, size_t len, uint16_t flag);

  // Requests the next packet: SignalReadPacket brings it. False when closed.
  bool AsyncRead();

  void Close();
  bool IsOpen() const;
  bool IsClosed() const { return !IsOpen(); }

  const SocketAddress& remote_addr() const;
  const SocketAddress& local_addr() const;
  // The peer's IP as text.
  std::string ip_addr() const { return remote_addr().ipaddr(); }

  // Largest payload accepted in either direction (default kDefaultMaxPacket).
  void SetMaxPacketSize(size_t max_bytes);
  size_t max_packet_size() const { return max_packet_; }
  const AsyncSocket::Ptr& socket() const { return sock_; }
  EventService* service() const { return sock_->service(); }

  // (socket, payload, flag)
  sigslot::signal3<Ptr, boost::shared_ptr<MemBuffer>, uint16_t> SignalReadPacket;
  // (socket): one packet has left.
  sigslot::signal1<Ptr> SignalWriteEvent;
  // (socket, errno value; 0 when the peer closed in order; EPROTO or EMSGSIZE for a bad
  // header): the connection has ended and the socket is closed.
  sigslot::signal2<Ptr, int> SignalErrorEvent;

 private:
  explicit AsyncPacketSocket(const AsyncSocket::Ptr& socket);
  void OnSocketRead(AsyncSocket::Ptr socket, boost::shared_ptr<MemBuffer> data);
  void OnSocketWrite(AsyncSocket::Ptr socket);
  void OnSocketError(AsyncSocket::Ptr socket, int err);
  // Hands out buffered packets while one is requested; reads on when more bytes are needed.
  void Deliver();
  void Fail(int err);

  AsyncSocket::Ptr sock_;
  std::string rx_;     // received bytes not yet handed out
  size_t rx_pos_ = 0;  // start of the unread part of rx_
  bool requested_ = false;
  bool delivering_ = false;
  bool delivery_posted_ = false;
  size_t max_packet_ = kDefaultMaxPacket;
};

AsyncPacketSocket::Ptr CreateAsyncPacketSocket(EventService* service, const Socket::Ptr& connected);

}  // namespace qves
