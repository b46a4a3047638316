#include "qves/async_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/weak_ptr.hpp>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../core/event_service_impl.h"
#include "net_internal.h"
#include "qves/event_service.h"

namespace qves {

using boost::asio::ip::tcp;

class AsyncSocketImpl {
 public:
  struct Chunk {
    std::shared_ptr<std::string> bytes;
    size_t blocks;
  };

  AsyncSocketImpl(AsyncSocket* owner, EventService* service)
      : owner_(owner),
        service_(service),
        sock_(service->impl()->io()),
        timer_(service->impl()->io()) {}

  boost::weak_ptr<AsyncSocket> Weak() { return owner_->weak_from_this(); }

  void StartRead();
  void StartWrite();
  void OnConnected(uint64_t gen, const boost::system::error_code& ec);
  void OnConnectTimeout(uint64_t gen, const boost::system::error_code& ec);
  void CloseNow();
  // Closes and reports `err` on SignalErrorEvent from the service's queue.
  void FailLater(int err);
  // Closes and reports `err` now (inside an I/O completion).
  void FailNow(const AsyncSocket::Ptr& self, int err);
  void RecordAddresses();

  AsyncSocket* owner_;
  EventService* service_;
  tcp::socket sock_;
  boost::asio::steady_timer timer_;
  int state_ = AsyncSocket::CS_CLOSED;
  int family_ = AF_UNSPEC;
  bool used_ = false;  // connected once: a closed socket is not reopened
  uint64_t gen_ = 0;   // bumped by every close; completions of an older generation are stale
  SocketAddress local_, remote_;

  bool reading_ = false;
  std::shared_ptr<std::vector<char>> read_buf_;

  std::deque<Chunk> queue_;
  bool writing_ = false;
  size_t pending_bytes_ = 0;
  size_t pending_blocks_ = 0;
  size_t max_pending_ = AsyncSocket::kDefaultMaxPending;
  int send_option_ = 0;
};

void AsyncSocketImpl::RecordAddresses() {
  boost::system::error_code ec;
  tcp::endpoint l = sock_.local_endpoint(ec);
  if (!ec) local_ = net::FromEndpoint(l);
  tcp::endpoint r = sock_.remote_endpoint(ec);
  if (!ec) remote_ = net::FromEndpoint(r);
}

void AsyncSocketImpl::CloseNow() {
  ++gen_;
  state_ = AsyncSocket::CS_CLOSED;
  reading_ = false;
  writing_ = false;
  queue_.clear();
  pending_bytes_ = 0;
  pending_blocks_ = 0;
  boost::system::error_code ec;
  timer_.cancel();
  if (sock_.is_open()) {
    sock_.shutdown(tcp::socket::shutdown_both, ec);
    sock_.close(ec);
  }
}

void AsyncSocketImpl::FailLater(int err) {
  CloseNow();
  boost::weak_ptr<AsyncSocket> weak = Weak();
  net::PostToService(service_, [weak, err]() {
    if (AsyncSocket::Ptr self = weak.lock()) self->SignalErrorEvent(self, err);
  });
}

void AsyncSocketImpl::FailNow(const AsyncSocket::Ptr& self, int err) {
  CloseNow();
  self->SignalErrorEvent(self, err);
}

void AsyncSocketImpl::StartRead() {
  if (!read_buf_ || read_buf_.use_count() > 1)
    read_buf_ = std::make_shared<std::vector<char>>(AsyncSocket::kReadChunk);
  reading_ = true;
  std::shared_ptr<std::vector<char>> buf = read_buf_;
  boost::weak_ptr<AsyncSocket> weak = Weak();
  uint64_t gen = gen_;
  sock_.async_read_some(boost::asio::buffer(*buf),
                        [weak, gen, buf](const boost::system::error_code& ec, size_t n) {
                          AsyncSocket::Ptr self = weak.lock();
                          if (!self) return;
                          AsyncSocketImpl* d = self->impl_.get();
                          if (d->gen_ != gen) return;
                          d->reading_ = false;
                          if (ec) {
                            d->FailNow(self, net::ErrnoOf(ec));
                            return;
                          }
                          boost::shared_ptr<MemBuffer> data = net::MakeBuffer(buf->data(), n);
                          self->SignalReadEvent(self, data);
                        });
}

void AsyncSocketImpl::StartWrite() {
  if (writing_ || queue_.empty() || state_ != AsyncSocket::CS_CONNECTED) return;
  writing_ = true;
  std::shared_ptr<std::string> bytes = queue_.front().bytes;
  boost::weak_ptr<AsyncSocket> weak = Weak();
  uint64_t gen = gen_;
  boost::asio::async_write(sock_, boost::asio::buffer(*bytes),
                           [weak, gen, bytes](const boost::system::error_code& ec, size_t) {
                             AsyncSocket::Ptr self = weak.lock();
                             if (!self) return;
                             AsyncSocketImpl* d = self->impl_.get();
                             if (d->gen_ != gen) return;
                             d->writing_ = false;
                             if (ec) {
                               d->FailNow(self, net::ErrnoOf(ec) ? net::ErrnoOf(ec) : EPIPE);
                               return;
                             }
                             d->pending_bytes_ -= d->queue_.front().bytes->size();
                             d->pending_blocks_ -= d->queue_.front().blocks;
                             d->queue_.pop_front();
                             d->StartWrite();
                             self->SignalWriteEvent(self);
                           });
}

void AsyncSocketImpl::OnConnected(uint64_t gen, const boost::system::error_code& ec) {
  AsyncSocket::Ptr self = Weak().lock();
  if (!self || gen_ != gen) return;
  timer_.cancel();
  if (ec) {
    int err = net::ErrnoOf(ec) ? net::ErrnoOf(ec) : ECONNREFUSED;
    CloseNow();
    self->SignalConnectEvent(self, err);
    return;
  }
  state_ = AsyncSocket::CS_CONNECTED;
  RecordAddresses();
  self->SignalConnectEvent(self, 0);
}

void AsyncSocketImpl::OnConnectTimeout(uint64_t gen, const boost::system::error_code& ec) {
  if (ec) return;  // cancelled
  AsyncSocket::Ptr self = Weak().lock();
  if (!self || gen_ != gen || state_ != AsyncSocket::CS_CONNECTING) return;
  CloseNow();
  self->SignalConnectEvent(self, ETIMEDOUT);
}

// ---------------------------------------------------------------------------------------------

AsyncSocket::AsyncSocket(EventService* service) : impl_(new AsyncSocketImpl(this, service)) {}

AsyncSocket::~AsyncSocket() {
  // Disconnect the slots first: nothing may be called back from a half-destroyed socket.
  SignalReadEvent.disconnect_all();
  SignalWriteEvent.disconnect_all();
  SignalConnectEvent.disconnect_all();
  SignalErrorEvent.disconnect_all();
  impl_->CloseNow();
}

AsyncSocket::Ptr AsyncSocket::Create(EventService* service, const Socket::Ptr& connected) {
  if (!service || !connected || !connected->IsOpen()) return Ptr();
  if (connected->GetType() != SOCK_STREAM) return Ptr();
  SocketAddress local = connected->GetLocalAddress();
  int family = local.family();
  if (family != AF_INET && family != AF_INET6) return Ptr();
  Ptr s(new AsyncSocket(service));
  AsyncSocketImpl* d = s->impl_.get();
  int fd = connected->Detach();
  boost::system::error_code ec;
  d->sock_.assign(family == AF_INET ? tcp::v4() : tcp::v6(), fd, ec);
  if (ec) {
    ::close(fd);
    return Ptr();
  }
  d->sock_.non_blocking(true, ec);
  d->state_ = CS_CONNECTED;
  d->used_ = true;
  d->RecordAddresses();
  return s;
}

AsyncSocket::Ptr AsyncSocket::Create(EventService* service, int family) {
  if (!service || (family != AF_INET && family != AF_INET6)) return Ptr();
  Ptr s(new AsyncSocket(service));
  boost::system::error_code ec;
  s->impl_->sock_.open(family == AF_INET ? tcp::v4() : tcp::v6(), ec);
  if (ec) return Ptr();
  s->impl_->family_ = family;
  return s;
}

AsyncSocket::Ptr CreateAsyncSocket(EventService* service, const Socket::Ptr& connected) {
  return AsyncSocket::Create(service, connected);
}

bool AsyncSocket::Connect(const SocketAddress& addr, int timeout_ms) {
  AsyncSocketImpl* d = impl_.get();
  if (d->state_ != CS_CLOSED || d->used_ || addr.port() == 0) return false;
  SocketAddress target = addr;
  if (target.IsUnresolvedIP() && !target.ResolveIP()) return false;
  tcp::endpoint ep;
  if (!net::ToEndpoint(target, &ep)) return false;
  boost::system::error_code ec;
  if (!d->sock_.is_open() || d->family_ != target.family()) {
    d->sock_.close(ec);
    d->sock_.open(ep.protocol(), ec);
    if (ec) return false;
    d->family_ = target.family();
  }
  d->used_ = true;
  d->state_ = CS_CONNECTING;
  d->remote_ = target;
  uint64_t gen = d->gen_;
  boost::weak_ptr<AsyncSocket> weak = weak_from_this();
  d->sock_.async_connect(ep, [weak, gen](const boost::system::error_code& e) {
    if (AsyncSocket::Ptr self = weak.lock()) self->impl_->OnConnected(gen, e);
  });
  if (timeout_ms > 0) {
    d->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    d->timer_.async_wait([weak, gen](const boost::system::error_code& e) {
      if (AsyncSocket::Ptr self = weak.lock()) self->impl_->OnConnectTimeout(gen, e);
    });
  }
  return true;
}

bool AsyncSocket::AsyncRead() {
  AsyncSocketImpl* d = impl_.get();
  if (d->state_ != CS_CONNECTED) return false;
  if (!d->reading_) d->StartRead();
  return true;
}

bool AsyncSocket::AsyncWrite(const boost::shared_ptr<MemBuffer>& buffer) {
  if (!buffer) return false;
  std::shared_ptr<std::string> bytes = std::make_shared<std::string>();
  size_t blocks = net::CopyBuffer(*buffer, bytes.get());
  AsyncSocketImpl* d = impl_.get();
  if (d->state_ != CS_CONNECTED || bytes->empty()) return false;
  if (d->pending_bytes_ + bytes->size() > d->max_pending_) {
    NET_LOG(3, "socket %s: %zu bytes wait to be sent, closing", d->remote_.ToString().c_str(),
            d->pending_bytes_);
    d->FailLater(ENOBUFS);
    return false;
  }
  d->pending_bytes_ += bytes->size();
  d->pending_blocks_ += blocks;
  d->queue_.push_back({bytes, blocks});
  d->StartWrite();
  return true;
}

bool AsyncSocket::AsyncWrite(const void* data, size_t len) {
  AsyncSocketImpl* d = impl_.get();
  if (d->state_ != CS_CONNECTED || !data || len == 0) return false;
  if (d->pending_bytes_ + len > d->max_pending_) {
    NET_LOG(3, "socket %s: %zu bytes wait to be sent, closing", d->remote_.ToString().c_str(),
            d->pending_bytes_);
    d->FailLater(ENOBUFS);
    return false;
  }
  std::shared_ptr<std::string> bytes =
      std::make_shared<std::string>(static_cast<const char*>(data), len);
  size_t blocks = net::RawBlocks(len);
  d->pending_bytes_ += len;
  d->pending_blocks_ += blocks;
  d->queue_.push_back({bytes, blocks});
  d->StartWrite();
  return true;
}

void AsyncSocket::Close() { impl_->CloseNow(); }

int AsyncSocket::GetState() const { return impl_->state_; }
SocketAddress AsyncSocket::GetLocalAddress() const { return impl_->local_; }
SocketAddress AsyncSocket::GetRemoteAddress() const { return impl_->remote_; }
const SocketAddress& AsyncSocket::remote_addr() const { return impl_->remote_; }
const SocketAddress& AsyncSocket::local_addr() const { return impl_->local_; }
size_t AsyncSocket::GetBlockCount() const { return impl_->pending_blocks_; }
size_t AsyncSocket::GetPendingBytes() const { return impl_->pending_bytes_; }
void AsyncSocket::SetMaxPendingBytes(size_t max_bytes) {
  impl_->max_pending_ = max_bytes ? max_bytes : kDefaultMaxPending;
}
void AsyncSocket::SetSendOption(int option) { impl_->send_option_ = option; }
int AsyncSocket::GetSendOption() const { return impl_->send_option_; }
EventService* AsyncSocket::service() const { return impl_->service_; }

int AsyncSocket::SetOption(int level, int option, int value) {
  if (!impl_->sock_.is_open()) return -1;
  return ::setsockopt(impl_->sock_.native_handle(), level, option, &value, sizeof(value));
}

}  // namespace qves
