#include "qves/async_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/weak_ptr.hpp>

#include "../core/event_service_impl.h"
#include "net_internal.h"
#include "qves/event_service.h"

namespace qves {

using boost::asio::ip::tcp;

namespace {
// Pause after an accept failure such as a full descriptor table, so that a listener whose
// pending connection cannot be taken does not spin.
const int kAcceptRetryMs = 100;
}  // namespace

class AsyncListenerImpl {
 public:
  AsyncListenerImpl(AsyncListener* owner, EventService* service)
      : owner_(owner),
        service_(service),
        acceptor_(service->impl()->io()),
        retry_(service->impl()->io()) {}

  void Wait();
  void OnReadable(uint64_t gen);

  AsyncListener* owner_;
  EventService* service_;
  tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  SocketAddress local_;
  uint64_t gen_ = 0;
};

void AsyncListenerImpl::Wait() {
  boost::weak_ptr<AsyncListener> weak = owner_->weak_from_this();
  uint64_t gen = gen_;
  acceptor_.async_wait(tcp::acceptor::wait_read, [weak, gen](const boost::system::error_code& ec) {
    AsyncListener::Ptr self = weak.lock();
    if (!self || ec) return;
    self->impl_->OnReadable(gen);
  });
}

void AsyncListenerImpl::OnReadable(uint64_t gen) {
  AsyncListener::Ptr self = owner_->shared_from_this();
  // Take every pending connection; each slot may close or release the listener.
  for (;;) {
    if (gen_ != gen || !acceptor_.is_open()) return;
    int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Socket::Ptr s(new PhysicalSocket(fd, true));
      self->SignalNewConnection(self, s, 0);
      continue;
    }
    int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) break;
    if (err == EINTR || err == ECONNABORTED) continue;
    NET_LOG(3, "accept on %s failed: %s", local_.ToString().c_str(), std::strerror(err));
    self->SignalNewConnection(self, Socket::Ptr(), err);
    if (gen_ != gen || !acceptor_.is_open()) return;
    boost::weak_ptr<AsyncListener> weak = self;
    retry_.expires_after(std::chrono::milliseconds(kAcceptRetryMs));
    retry_.async_wait([weak, gen](const boost::system::error_code& ec) {
      AsyncListener::Ptr l = weak.lock();
      if (!l || ec || l->impl_->gen_ != gen) return;
      // The connection that could not be taken is still pending and brings no new wake-up.
      l->impl_->OnReadable(gen);
    });
    return;
  }
  Wait();
}

AsyncListener::AsyncListener(EventService* service) : impl_(new AsyncListenerImpl(this, service)) {}

AsyncListener::~AsyncListener() {
  SignalNewConnection.disconnect_all();
  Close();
}

AsyncListener::Ptr AsyncListener::Create(EventService* service) {
  if (!service) return Ptr();
  return Ptr(new AsyncListener(service));
}

AsyncListener::Ptr CreateAsyncListener(EventService* service) {
  return AsyncListener::Create(service);
}

bool AsyncListener::Start(const SocketAddress& addr, int flags) {
  AsyncListenerImpl* d = impl_.get();
  if (d->acceptor_.is_open()) return false;
  SocketAddress a = addr;
  if (a.IsNil()) a.SetIP("0.0.0.0");
  if (a.IsUnresolvedIP() && !a.ResolveIP()) return false;
  tcp::endpoint ep;
  if (!net::ToEndpoint(a, &ep)) return false;
  boost::system::error_code ec;
  d->acceptor_.open(ep.protocol(), ec);
  if (!ec && (flags & LISTEN_REUSE_ADDR))
    d->acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec && a.IsIPv6() && a.IsAnyIP()) {
    int off = 0;  // dual stack
    ::setsockopt(d->acceptor_.native_handle(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
  }
  if (!ec) d->acceptor_.bind(ep, ec);
  if (!ec) d->acceptor_.listen(kBacklog, ec);
  if (!ec) d->acceptor_.non_blocking(true, ec);
  if (ec) {
    NET_LOG(3, "listen on %s failed: %s", a.ToString().c_str(), ec.message().c_str());
    boost::system::error_code ignored;
    d->acceptor_.close(ignored);
    return false;
  }
  tcp::endpoint bound = d->acceptor_.local_endpoint(ec);
  d->local_ = ec ? a : net::FromEndpoint(bound);
  d->Wait();
  return true;
}

void AsyncListener::Close() {
  AsyncListenerImpl* d = impl_.get();
  ++d->gen_;
  boost::system::error_code ec;
  d->retry_.cancel();
  d->acceptor_.close(ec);
}

bool AsyncListener::IsListening() const { return impl_->acceptor_.is_open(); }
SocketAddress AsyncListener::GetLocalAddress() const { return impl_->local_; }
EventService* AsyncListener::service() const { return impl_->service_; }

// ---------------------------------------------------------------------------------------------

class AsyncConnecterImpl {
 public:
  AsyncConnecterImpl(AsyncConnecter* owner, EventService* service)
      : owner_(owner),
        service_(service),
        sock_(service->impl()->io()),
        timer_(service->impl()->io()) {}

  void Finish(uint64_t gen, int err);
  void Reset() {
    ++gen_;
    connecting_ = false;
    boost::system::error_code ec;
    timer_.cancel();
    sock_.close(ec);
  }

  AsyncConnecter* owner_;
  EventService* service_;
  tcp::socket sock_;
  boost::asio::steady_timer timer_;
  SocketAddress remote_;
  bool connecting_ = false;
  uint64_t gen_ = 0;
};

void AsyncConnecterImpl::Finish(uint64_t gen, int err) {
  AsyncConnecter::Ptr self = owner_->weak_from_this().lock();
  if (!self || gen != gen_ || !connecting_) return;
  Socket::Ptr s;
  if (err == 0) {
    boost::system::error_code ec;
    timer_.cancel();
    s.reset(new PhysicalSocket(sock_.release(ec), true));
    if (ec) {
      s.reset();
      err = net::ErrnoOf(ec) ? net::ErrnoOf(ec) : EIO;
    }
  }
  Reset();
  self->SignalConnectEvent(self, s, err);
}

AsyncConnecter::AsyncConnecter(EventService* service)
    : impl_(new AsyncConnecterImpl(this, service)) {}

AsyncConnecter::~AsyncConnecter() {
  SignalConnectEvent.disconnect_all();
  impl_->Reset();
}

AsyncConnecter::Ptr AsyncConnecter::Create(EventService* service) {
  if (!service) return Ptr();
  return Ptr(new AsyncConnecter(service));
}

AsyncConnecter::Ptr CreateAsyncConnect(EventService* service) {
  return AsyncConnecter::Create(service);
}

bool AsyncConnecter::Connect(const SocketAddress& addr, int timeout_ms) {
  AsyncConnecterImpl* d = impl_.get();
  if (d->connecting_ || addr.port() == 0) return false;
  SocketAddress target = addr;
  if (target.IsUnresolvedIP() && !target.ResolveIP()) return false;
  tcp::endpoint ep;
  if (!net::ToEndpoint(target, &ep)) return false;
  d->Reset();
  boost::system::error_code ec;
  d->sock_.open(ep.protocol(), ec);
  if (ec) return false;
  d->connecting_ = true;
  d->remote_ = target;
  uint64_t gen = d->gen_;
  boost::weak_ptr<AsyncConnecter> weak = weak_from_this();
  d->sock_.async_connect(ep, [weak, gen](const boost::system::error_code& e) {
    if (e == boost::asio::error::operation_aborted) return;
    AsyncConnecter::Ptr self = weak.lock();
    if (!self) return;
    int err = net::ErrnoOf(e);
    if (e && err == 0) err = ECONNREFUSED;
    self->impl_->Finish(gen, err);
  });
  if (timeout_ms > 0) {
    d->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    d->timer_.async_wait([weak, gen](const boost::system::error_code& e) {
      if (e) return;
      if (AsyncConnecter::Ptr self = weak.lock()) self->impl_->Finish(gen, ETIMEDOUT);
    });
  }
  return true;
}

void AsyncConnecter::Close() { impl_->Reset(); }
bool AsyncConnecter::IsConnecting() const { return impl_->connecting_; }
const SocketAddress& AsyncConnecter::remote_addr() const { return impl_->remote_; }
EventService* AsyncConnecter::service() const { return impl_->service_; }

}  // namespace qves
