#include "qves/async_udp_socket.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/weak_ptr.hpp>
#include <deque>
#include <vector>

#include "../core/event_service_impl.h"
#include "net_internal.h"
#include "qves/event_service.h"

namespace qves {

using boost::asio::ip::udp;

namespace {
// Largest UDP payload over IPv4.
const size_t kMaxDatagram = 65507;
// IPV6_MULTICAST_ALL of <linux/in6.h>, which the C library's headers lack.
const int kIpv6MulticastAll = 29;
}  // namespace

class AsyncUdpSocketImpl {
 public:
  struct Datagram {
    std::string bytes;
    sockaddr_storage to;
    socklen_t to_len;
  };

  AsyncUdpSocketImpl(AsyncUdpSocket* owner, EventService* service)
      : owner_(owner), service_(service), sock_(service->impl()->io()) {}

  bool Open(int family, const SocketAddress& bind_addr, bool reuse);
  bool Membership(const SocketAddress& group, const std::string& iface, bool join);
  // Sends one datagram now: 0, EAGAIN when the system cannot take it yet, or an errno value.
  int SendNow(const Datagram& d);
  void WaitWritable();
  void OnWritable(uint64_t gen);
  void StartRead();
  void PostWriteEvent();
  void CloseNow() {
    ++gen_;
    reading_ = false;
    waiting_write_ = false;
    queue_.clear();
    queued_bytes_ = 0;
    boost::system::error_code ec;
    sock_.close(ec);
  }

  AsyncUdpSocket* owner_;
  EventService* service_;
  udp::socket sock_;
  int family_ = AF_UNSPEC;
  std::string iface_;
  uint64_t gen_ = 0;
  bool reading_ = false;
  std::shared_ptr<std::vector<char>> read_buf_;
  std::deque<Datagram> queue_;
  size_t queued_bytes_ = 0;
  bool waiting_write_ = false;
};

bool AsyncUdpSocketImpl::Open(int family, const SocketAddress& bind_addr, bool reuse) {
  udp::endpoint ep;
  if (!net::ToEndpoint(bind_addr, &ep)) return false;
  boost::system::error_code ec;
  sock_.open(family == AF_INET6 ? udp::v6() : udp::v4(), ec);
  if (!ec && reuse) sock_.set_option(udp::socket::reuse_address(true), ec);
  if (!ec) sock_.bind(ep, ec);
  if (!ec) sock_.non_blocking(true, ec);
  if (ec) {
    NET_LOG(3, "udp socket on %s: %s", bind_addr.ToString().c_str(), ec.message().c_str());
    boost::system::error_code ignored;
    sock_.close(ignored);
    return false;
  }
  family_ = family;
  return true;
}

bool AsyncUdpSocketImpl::Membership(const SocketAddress& group, const std::string& iface,
                                    bool join) {
  if (!sock_.is_open() || !group.IsMulticastIP()) return false;
  unsigned ifindex = 0;
  if (!iface.empty()) {
    ifindex = if_nametoindex(iface.c_str());
    if (ifindex == 0) {
      NET_LOG(3, "no interface %s for group %s", iface.c_str(), group.HostAsText().c_str());
      return false;
    }
  }
  int fd = sock_.native_handle();
  if (join) {
    // Deliver only the groups this socket joined, on the interfaces it joined them, not every
    // group that another socket of the host joined on the same port. (Older kernels lack the
    // IPv6 option; nothing else changes there.)
    int off = 0;
    if (family_ == AF_INET)
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof(off));
    else
      ::setsockopt(fd, IPPROTO_IPV6, kIpv6MulticastAll, &off, sizeof(off));
  }
  int rc;
  if (group.family() == AF_INET) {
    if (family_ != AF_INET) return false;
    ip_mreqn m;
    std::memset(&m, 0, sizeof(m));
    std::memcpy(&m.imr_multiaddr, group.ip_bytes(), 4);
    m.imr_ifindex = static_cast<int>(ifindex);
    rc = ::setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &m, sizeof(m));
  } else {
    if (family_ != AF_INET6) return false;
    ipv6_mreq m;
    std::memset(&m, 0, sizeof(m));
    std::memcpy(&m.ipv6mr_multiaddr, group.ip_bytes(), 16);
    m.ipv6mr_interface = ifindex ? ifindex : group.scope_id();
    rc = ::setsockopt(fd, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &m, sizeof(m));
  }
  if (rc != 0) {
    NET_LOG(3, "%s group %s on '%s': %s", join ? "join" : "leave", group.HostAsText().c_str(),
            iface.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

int AsyncUdpSocketImpl::SendNow(const Datagram& d) {
  for (;;) {
    ssize_t n =
        ::sendto(sock_.native_handle(), d.bytes.data(), d.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&d.to), d.to_len);
    if (n >= 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return EAGAIN;
    return errno;
  }
}

void AsyncUdpSocketImpl::PostWriteEvent() {
  boost::weak_ptr<AsyncUdpSocket> weak = owner_->weak_from_this();
  uint64_t gen = gen_;
  net::PostToService(service_, [weak, gen]() {
    AsyncUdpSocket::Ptr self = weak.lock();
    if (self && self->impl_->gen_ == gen) self->SignalWriteEvent(self);
  });
}

void AsyncUdpSocketImpl::WaitWritable() {
  if (waiting_write_) return;
  waiting_write_ = true;
  boost::weak_ptr<AsyncUdpSocket> weak = owner_->weak_from_this();
  uint64_t gen = gen_;
  sock_.async_wait(udp::socket::wait_write, [weak, gen](const boost::system::error_code& ec) {
    AsyncUdpSocket::Ptr self = weak.lock();
    if (!self || ec) return;
    self->impl_->OnWritable(gen);
  });
}

void AsyncUdpSocketImpl::OnWritable(uint64_t gen) {
  if (gen != gen_) return;
  waiting_write_ = false;
  while (!queue_.empty()) {
    int err = SendNow(queue_.front());
    if (err == EAGAIN) {
      WaitWritable();
      return;
    }
    queued_bytes_ -= queue_.front().bytes.size();
    queue_.pop_front();
    if (err != 0) {
      NET_LOG(3, "udp send failed: %s", std::strerror(err));
      continue;
    }
    PostWriteEvent();
  }
}

void AsyncUdpSocketImpl::StartRead() {
  if (!read_buf_ || read_buf_.use_count() > 1)
    read_buf_ = std::make_shared<std::vector<char>>(kMaxDatagram + 1);
  reading_ = true;
  std::shared_ptr<std::vector<char>> buf = read_buf_;
  std::shared_ptr<udp::endpoint> from = std::make_shared<udp::endpoint>();
  boost::weak_ptr<AsyncUdpSocket> weak = owner_->weak_from_this();
  uint64_t gen = gen_;
  sock_.async_receive_from(boost::asio::buffer(*buf), *from,
                           [weak, gen, buf, from](const boost::system::error_code& ec, size_t n) {
                             AsyncUdpSocket::Ptr self = weak.lock();
                             if (!self) return;
                             AsyncUdpSocketImpl* d = self->impl_.get();
                             if (d->gen_ != gen) return;
                             d->reading_ = false;
                             if (ec) {
                               int err = net::ErrnoOf(ec);
                               if (err == ECONNREFUSED || err == EINTR) {
                                 // An ICMP report about an earlier send: not a failure of this
                                 // socket.
                                 d->StartRead();
                                 return;
                               }
                               NET_LOG(3, "udp receive failed: %s", ec.message().c_str());
                               d->CloseNow();
                               self->SignalErrorEvent(self, err ? err : EIO);
                               return;
                             }
                             boost::shared_ptr<MemBuffer> data = net::MakeBuffer(buf->data(), n);
                             self->SignalReadEvent(self, data, net::FromEndpoint(*from));
                           });
}

// ---------------------------------------------------------------------------------------------

AsyncUdpSocket::AsyncUdpSocket(EventService* service)
    : impl_(new AsyncUdpSocketImpl(this, service)) {}

AsyncUdpSocket::~AsyncUdpSocket() {
  SignalReadEvent.disconnect_all();
  SignalWriteEvent.disconnect_all();
  SignalErrorEvent.disconnect_all();
  impl_->CloseNow();
}

AsyncUdpSocket::Ptr AsyncUdpSocket::Create(EventService* service, const SocketAddress& bind_addr,
                                           int flags) {
  if (!service) return Ptr();
  SocketAddress a = bind_addr;
  if (a.IsNil()) a.SetIP("0.0.0.0");
  if (a.IsUnresolvedIP() && !a.ResolveIP()) return Ptr();
  Ptr s(new AsyncUdpSocket(service));
  if (!s->impl_->Open(a.family(), a, (flags & UDP_REUSE_ADDR) != 0)) return Ptr();
  if ((flags & UDP_BROADCAST) && !s->SetBroadcast(true)) return Ptr();
  return s;
}

AsyncUdpSocket::Ptr AsyncUdpSocket::CreateMulticast(EventService* service,
                                                    const SocketAddress& group,
                                                    const std::string& iface) {
  if (!service || !group.IsMulticastIP()) {
    NET_LOG(3, "not a multicast group: %s", group.ToString().c_str());
    return Ptr();
  }
  // IPv4: bound to the group itself, so that datagrams of other groups on the same port stay
  // out. IPv6: bound to the any-address (link-scope groups need no address of their own).
  SocketAddress bind_addr = group;
  if (group.family() == AF_INET6) {
    bind_addr = SocketAddress("::", group.port());
  }
  Ptr s(new AsyncUdpSocket(service));
  AsyncUdpSocketImpl* d = s->impl_.get();
  if (!d->Open(group.family(), bind_addr, true)) return Ptr();
  if (group.family() == AF_INET6) {
    int on = 1;
    ::setsockopt(d->sock_.native_handle(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  }
  if (!iface.empty() && !s->SetMulticastInterface(iface)) return Ptr();
  if (!s->JoinGroup(group, iface)) return Ptr();
  return s;
}

AsyncUdpSocket::Ptr CreateUdpSocket(EventService* service, const SocketAddress& bind_addr,
                                    int flags) {
  return AsyncUdpSocket::Create(service, bind_addr, flags);
}

AsyncUdpSocket::Ptr CreateMulticastSocket(EventService* service, const SocketAddress& group,
                                          const std::string& iface) {
  return AsyncUdpSocket::CreateMulticast(service, group, iface);
}

bool AsyncUdpSocket::SendTo(const void* data, size_t len, const SocketAddress& to) {
  AsyncUdpSocketImpl* d = impl_.get();
  if (!d->sock_.is_open() || !data || len == 0 || len > kMaxDatagram) return false;
  SocketAddress target = to;
  if (target.IsUnresolvedIP() && !target.ResolveIP(d->family_)) return false;
  AsyncUdpSocketImpl::Datagram dg;
  dg.to_len =
      static_cast<socklen_t>(d->family_ == AF_INET6 ? target.ToDualStackSockAddrStorage(&dg.to)
                                                    : target.ToSockAddrStorage(&dg.to));
  if (dg.to_len == 0 || (d->family_ == AF_INET && target.family() != AF_INET)) return false;
  dg.bytes.assign(static_cast<const char*>(data), len);
  if (d->queue_.empty()) {
    int err = d->SendNow(dg);
    if (err == 0) {
      d->PostWriteEvent();
      return true;
    }
    if (err != EAGAIN) {
      NET_LOG(3, "udp send to %s failed: %s", target.ToString().c_str(), std::strerror(err));
      return false;
    }
  }
  if (d->queue_.size() >= kMaxQueuedDatagrams || d->queued_bytes_ + len > kMaxQueuedBytes)
    return false;
  d->queued_bytes_ += len;
  d->queue_.push_back(std::move(dg));
  d->WaitWritable();
  return true;
}

bool AsyncUdpSocket::SendTo(const boost::shared_ptr<MemBuffer>& buffer, const SocketAddress& to) {
  if (!buffer) return false;
  std::string bytes;
  net::CopyBuffer(*buffer, &bytes);
  return SendTo(bytes.data(), bytes.size(), to);
}

bool AsyncUdpSocket::AsyncRead() {
  AsyncUdpSocketImpl* d = impl_.get();
  if (!d->sock_.is_open()) return false;
  if (!d->reading_) d->StartRead();
  return true;
}

bool AsyncUdpSocket::JoinGroup(const SocketAddress& group, const std::string& iface) {
  return impl_->Membership(group, iface, true);
}

bool AsyncUdpSocket::LeaveGroup(const SocketAddress& group, const std::string& iface) {
  return impl_->Membership(group, iface, false);
}

bool AsyncUdpSocket::SetMulticastInterface(const std::string& iface) {
  AsyncUdpSocketImpl* d = impl_.get();
  if (!d->sock_.is_open()) return false;
  unsigned ifindex = iface.empty() ? 0 : if_nametoindex(iface.c_str());
  if (!iface.empty() && ifindex == 0) {
    NET_LOG(3, "no interface %s", iface.c_str());
    return false;
  }
  int rc;
  if (d->family_ == AF_INET) {
    ip_mreqn m;
    std::memset(&m, 0, sizeof(m));
    m.imr_ifindex = static_cast<int>(ifindex);
    rc = ::setsockopt(d->sock_.native_handle(), IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof(m));
  } else {
    int idx = static_cast<int>(ifindex);
    rc = ::setsockopt(d->sock_.native_handle(), IPPROTO_IPV6, IPV6_MULTICAST_IF, &idx, sizeof(idx));
  }
  if (rc != 0) return false;
  d->iface_ = iface;
  return true;
}

bool AsyncUdpSocket::SetMulticastTTL(int ttl) {
  if (ttl < 0 || ttl > 255) return false;
  return impl_->family_ == AF_INET ? SetOption(IPPROTO_IP, IP_MULTICAST_TTL, ttl) == 0
                                   : SetOption(IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl) == 0;
}

bool AsyncUdpSocket::SetMulticastLoopback(bool on) {
  return impl_->family_ == AF_INET ? SetOption(IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0) == 0
                                   : SetOption(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on ? 1 : 0) == 0;
}

bool AsyncUdpSocket::SetBroadcast(bool on) {
  return SetOption(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0) == 0;
}

int AsyncUdpSocket::SetOption(int level, int option, int value) {
  if (!impl_->sock_.is_open()) return -1;
  return ::setsockopt(impl_->sock_.native_handle(), level, option, &value, sizeof(value));
}

void AsyncUdpSocket::Close() { impl_->CloseNow(); }
bool AsyncUdpSocket::IsOpen() const { return impl_->sock_.is_open(); }

SocketAddress AsyncUdpSocket::GetLocalAddress() const {
  boost::system::error_code ec;
  if (!impl_->sock_.is_open()) return SocketAddress();
  udp::endpoint ep = impl_->sock_.local_endpoint(ec);
  return ec ? SocketAddress() : net::FromEndpoint(ep);
}

const std::string& AsyncUdpSocket::GetBindIface() const { return impl_->iface_; }
EventService* AsyncUdpSocket::service() const { return impl_->service_; }

}  // namespace qves
