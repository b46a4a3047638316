// Asynchronous UDP socket: datagrams to and from any address, broadcast, IPv4 and IPv6
// multicast. Signals come on the owning service's thread; the socket may be released or closed
// from inside them. Close() emits no signal.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <memory>
#include <string>

#include "qves/socket_address.h"
#include "sigslot/sigslot.h"

namespace qves {

class EventService;
class MemBuffer;
class AsyncUdpSocketImpl;

class AsyncUdpSocket : public boost::enable_shared_from_this<AsyncUdpSocket> {
 public:
  typedef boost::shared_ptr<AsyncUdpSocket> Ptr;

  // Create() flags.
  enum { UDP_REUSE_ADDR = 1, UDP_BROADCAST = 2 };
  // Datagrams waiting for the socket to take them, at most (count and bytes). SendTo() refuses
  // more.
  static constexpr size_t kMaxQueuedDatagrams = 256;
  static constexpr size_t kMaxQueuedBytes = 4u << 20;

  // A socket bound to `bind_addr` (port 0: a free port; an empty address: any IPv4 address).
  // Null when it cannot be opened or bound.
  static Ptr Create(EventService* service, const SocketAddress& bind_addr, int flags = 0);
  // A socket bound to the group's port (shared with other sockets of the host), joined to the
  // group on the interface named `iface` (empty: the system's choice), and sending its multicast
  // through that interface. Null on failure.
  static Ptr CreateMulticast(EventService* service, const SocketAddress& group,
                             const std::string& iface = std::string());

  ~AsyncUdpSocket();

  // Sends one datagram. True when the system took it or it waits in the queue; then
  // SignalWriteEvent follows once it has left. False when closed, for an empty or too large
  // datagram, a full queue or a send error.
  bool SendTo(const void* data, size_t len, const SocketAddress& to);
  bool SendTo(const boost::shared_ptr<MemBuffer>& buffer, const SocketAddress& to);

  // Requests one datagram: SignalReadEvent brings it. A request already made stays. False when
  // closed.
  bool AsyncRead();

  // Multicast membership on the named interface (empty: the system's choice).
  bool JoinGroup(const SocketAddress& group, const std::string& iface = std::string());
  bool LeaveGroup(const SocketAddress& group, const std::string& iface = std::string());
  // Interface through which multicast leaves.
  bool SetMulticastInterface(const std::string& iface);
  // Hop limit of multicast datagrams (1 by default: the local network only).
  bool SetMulticastTTL(int ttl);
  // Whether this host's own sockets receive the multicast it sends (on by default).
  bool SetMulticastLoopback(bool on);
  bool SetBroadcast(bool on);
  // setsockopt on the descriptor; 0 or -1.
  int SetOption(int level, int option, int value);

  void Close();
  bool IsOpen() const;
  SocketAddress GetLocalAddress() const;
  // The interface named at creation or by SetMulticastInterface ("" when none).
  const std::string& GetBindIface() const;
  EventService* service() const;

  // (socket, one datagram, sender)
  sigslot::signal3<Ptr, boost::shared_ptr<MemBuffer>, SocketAddress> SignalReadEvent;
  // (socket): one datagram given to SendTo() has left.
  sigslot::signal1<Ptr> SignalWriteEvent;
  // (socket, errno value): receiving or sending failed for good; the socket is closed.
  sigslot::signal2<Ptr, int> SignalErrorEvent;

 private:
  explicit AsyncUdpSocket(EventService* service);
  friend class AsyncUdpSocketImpl;
  std::unique_ptr<AsyncUdpSocketImpl> impl_;
};

AsyncUdpSocket::Ptr CreateUdpSocket(EventService* service, const SocketAddress& bind_addr,
                                    int flags = 0);
AsyncUdpSocket::Ptr CreateMulticastSocket(EventService* service, const SocketAddress& group,
                                          const std::string& iface = std::string());

}  // namespace qves
