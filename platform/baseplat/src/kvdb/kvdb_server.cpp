// Store server: accepts connections on the event service's I/O context and answers one framed
// request at a time per connection.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "../core/event_service_impl.h"
#include "cache/kvdb.h"
#include "kvdb_bulk.h"
#include "kvdb_files.h"
#include "kvdb_log.h"
#include "kvdb_protocol.h"
#include "qves/thread.h"

namespace cache {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

using kvproto::Printable;

// Internal result of Execute: the answer comes later.
constexpr uint8_t kPending = 0xFF;

class Conn;

}  // namespace

class KvdbServer::Impl : public std::enable_shared_from_this<KvdbServer::Impl> {
 public:
  Impl(asio::io_context& io, const KvdbServerOptions& options)
      : io_(io),
        acceptor_(io),
        options_(options),
        files_(options.root, options.backup_root, options.stores, options.max_value_size),
        bulk_(std::make_shared<KvdbBulk>(io, files_)) {}

  bool Listen(const qves::SocketAddress& address);
  void Accept();
  void Shutdown();
  void Forget(const std::shared_ptr<Conn>& c) {
    conns_.erase(c);
    if (refused_ > 0) {
      KVDB_LOG(4, "%zu connections refused while at the limit", refused_);
      refused_ = 0;
    }
  }
  qves::SocketAddress address() const {
    std::lock_guard<std::mutex> lock(mu_);
    return bound_;
  }

  KvdbFiles& files() { return files_; }
  KvdbBulk& bulk() { return *bulk_; }
  const KvdbServerOptions& options() const { return options_; }

 private:
  asio::io_context& io_;
  tcp::acceptor acceptor_;
  KvdbServerOptions options_;
  KvdbFiles files_;
  std::shared_ptr<KvdbBulk> bulk_;  // after files_, which it uses
  std::set<std::shared_ptr<Conn>> conns_;  // service thread only
  size_t refused_ = 0;  // connections refused since the limit was last reached
  std::atomic<bool> stopped_{false};
  mutable std::mutex mu_;
  qves::SocketAddress bound_;
};

namespace {

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(std::shared_ptr<KvdbServer::Impl> server, tcp::socket sock)
      : server_(std::move(server)),
        sock_(std::move(sock)),
        reader_(kvproto::FrameReader::kRequests,
                static_cast<uint32_t>(std::min<size_t>(server_->files().max_value_size(),
                                                       UINT32_MAX))) {
    boost::system::error_code ec;
    tcp::endpoint ep = sock_.remote_endpoint(ec);
    peer_ = ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
  }

  void Start() { ReadMore(); }

  void Close() {
    closed_ = true;
    boost::system::error_code ec;
    sock_.close(ec);
  }

 private:
  void Drop() {
    Close();
    server_->Forget(shared_from_this());
  }

  void ReadMore() {
    size_t room = 0;
    char* p = reader_.Prepare(&room);
    auto self = shared_from_this();
    sock_.async_read_some(asio::buffer(p, room), [self](const boost::system::error_code& ec, size_t n) {
      if (self->closed_ || ec == asio::error::operation_aborted) return;
      if (ec) {
        // A peer that goes away between requests is normal; one that stops inside a frame is not.
        if (self->reader_.mid_frame()) {
          KVDB_LOG(4, "connection %s: request cut short: %s", self->peer_.c_str(),
                   ec.message().c_str());
        } else if (ec != asio::error::eof) {
          KVDB_LOG(4, "connection %s: %s", self->peer_.c_str(), ec.message().c_str());
        }
        self->Drop();
        return;
      }
      self->reader_.Commit(n);
      self->Process();
    });
  }

  // Answers the next whole request in the buffer, or reads more.
  void Process() {
    kvproto::Frame f;
    const kvproto::Parse p = reader_.Next(&f);
    switch (p) {
      case kvproto::Parse::kNeedMore:
        ReadMore();
        return;
      case kvproto::Parse::kFrame:
        req_ = f.req;
        Handle(f);
        return;
      case kvproto::Parse::kOversized:
      case kvproto::Parse::kTooLarge: {
        req_ = f.req;
        std::string err = "value of " + std::to_string(req_.value_len) + " bytes, the limit is " +
                          std::to_string(server_->files().max_value_size());
        KVDB_LOG(4, "connection %s: %s %s", peer_.c_str(), kvproto::OpName(req_.op), err.c_str());
        // A body too large to skip cannot be stepped over: answer, then hang up.
        Answer(kvproto::kTooLarge, err, p == kvproto::Parse::kTooLarge);
        return;
      }
      default: {
        const uint8_t* h = reinterpret_cast<const uint8_t*>(reader_.head());
        KVDB_LOG(3, "connection %s: malformed frame header (%s, magic %02x%02x, version %u), closed",
                 peer_.c_str(), kvproto::ParseText(p), h[0], h[1], h[2]);
        Drop();
        return;
      }
    }
  }

  void Handle(const kvproto::Frame& f) {
    const std::string store = f.Store();
    const std::string key = f.Key();
    const std::string value = f.Value();

    std::string err, payload;
    uint8_t st = Execute(store, key, value, &payload, &err);
    if (st != kPending) Finish(st, payload, err, store, key);
  }

  void Finish(uint8_t st, const std::string& payload, const std::string& err,
              const std::string& store, const std::string& key) {
    if (st != kvproto::kOk && st != kvproto::kNotFound) {
      KVDB_LOG(4, "connection %s: %s store \"%s\" key \"%s\": %s", peer_.c_str(),
               kvproto::OpName(req_.op), Printable(store).c_str(), Printable(key).c_str(),
               err.c_str());
    }
    Answer(st, st == kvproto::kOk ? payload : err, false);
  }

  uint8_t Execute(const std::string& store, const std::string& key, const std::string& value,
                  std::string* payload, std::string* err) {
    KvdbFiles& files = server_->files();
    const uint8_t op = req_.op;
    if (op < kvproto::kOpGet || op > kvproto::kOpReset) {
      *err = "unknown operation " + std::to_string(op);
      return kvproto::kBadRequest;
    }
    if (!files.HasStore(store)) {
      *err = "unknown store \"" + Printable(store) + "\"";
      return kvproto::kUnknownStore;
    }
    const bool keyed = op == kvproto::kOpGet || op == kvproto::kOpSet || op == kvproto::kOpDelete;
    if (keyed && !KvdbIsValidKey(key)) {
      *err = "bad key \"" + Printable(key) + "\"";
      return kvproto::kBadKey;
    }
    if ((!keyed && !key.empty()) || (op != kvproto::kOpSet && !value.empty())) {
      *err = std::string("unexpected key or value for ") + kvproto::OpName(op);
      return kvproto::kBadRequest;
    }
    KvdbBulk& bulk = server_->bulk();
    const bool resetting = bulk.Resetting(store);
    switch (op) {
      case kvproto::kOpGet:
        if (resetting) return bulk.GetDuringReset(key, payload, err);
        return files.Get(store, key, payload, err);
      case kvproto::kOpSet:
        bulk.BeforeWrite(store, key);
        return files.Set(store, key, value, err);
      case kvproto::kOpDelete:
        if (resetting) return bulk.DeleteDuringReset(key, err);
        bulk.BeforeWrite(store, key);
        return files.Delete(store, key, err);
      case kvproto::kOpList: {
        std::vector<std::string> keys;
        uint8_t st = resetting ? bulk.ListDuringReset(&keys, err) : files.List(store, &keys, err);
        for (const std::string& k : keys) {
          payload->append(k);
          payload->push_back('\0');
        }
        return st;
      }
      case kvproto::kOpBackup:
      case kvproto::kOpReset: {
        // Answered when done; this connection waits, the others are served meanwhile.
        auto self = shared_from_this();
        bulk.Start(op, store, [self, store](uint8_t st, const std::string& e) {
          if (!self->closed_) self->Finish(st, std::string(), e, store, std::string());
        });
        return kPending;
      }
    }
    return kvproto::kBadRequest;
  }

  void Answer(uint8_t status, const std::string& payload, bool close_after) {
    kvproto::AnswerHeader h;
    h.op = req_.op;
    h.seq = req_.seq;
    h.status = status;
    h.value_len = static_cast<uint32_t>(payload.size());
    out_.resize(kvproto::kHeaderSize + payload.size());
    kvproto::EncodeAnswer(h, reinterpret_cast<uint8_t*>(&out_[0]));
    std::copy(payload.begin(), payload.end(), out_.begin() + kvproto::kHeaderSize);
    auto self = shared_from_this();
    asio::async_write(sock_, asio::buffer(out_),
                      [self, close_after](const boost::system::error_code& ec, size_t) {
                        if (self->closed_ || ec == asio::error::operation_aborted) return;
                        if (ec || close_after) {
                          self->Drop();
                          return;
                        }
                        self->out_.clear();
                        self->Process();
                      });
  }

  std::shared_ptr<KvdbServer::Impl> server_;
  tcp::socket sock_;
  std::string peer_;
  kvproto::FrameReader reader_;
  kvproto::RequestHeader req_;  // the request being answered
  std::string out_;
  bool closed_ = false;  // a handler that completes after Close has nothing more to do
};

}  // namespace

bool KvdbServer::Impl::Listen(const qves::SocketAddress& address) {
  boost::system::error_code ec;
  asio::ip::address ip = asio::ip::make_address(address.ipaddr(), ec);
  if (ec) {
    KVDB_LOG(3, "bad listen address %s", address.ToString().c_str());
    return false;
  }
  tcp::endpoint ep(ip, static_cast<unsigned short>(address.port()));
  acceptor_.open(ep.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    KVDB_LOG(3, "listen on %s failed: %s", address.ToString().c_str(), ec.message().c_str());
    acceptor_.close(ec);
    return false;
  }
  tcp::endpoint local = acceptor_.local_endpoint(ec);
  {
    std::lock_guard<std::mutex> lock(mu_);
    bound_ = qves::SocketAddress(local.address().to_string(), local.port());
  }
  files_.Prepare();
  KVDB_LOG(6, "store server on %s, root %s", bound_.ToString().c_str(), options_.root.c_str());
  return true;
}

void KvdbServer::Impl::Accept() {
  if (stopped_) return;
  auto self = shared_from_this();
  acceptor_.async_accept([self](const boost::system::error_code& ec, tcp::socket sock) {
    if (ec == asio::error::operation_aborted || self->stopped_) return;
    if (ec) {
      KVDB_LOG(3, "accept: %s", ec.message().c_str());
      // Out of descriptors and the like: try again a little later instead of spinning.
      auto timer = std::make_shared<asio::steady_timer>(self->io_, std::chrono::milliseconds(100));
      timer->async_wait([self, timer](const boost::system::error_code&) { self->Accept(); });
      return;
    }
    if (self->conns_.size() >= self->options_.max_connections) {
      // Refused at once rather than left waiting, so the caller learns it without a time-out.
      boost::system::error_code ignored;
      if (self->refused_++ == 0)
        KVDB_LOG(3, "%zu connections open, the limit: refusing new ones", self->conns_.size());
      sock.close(ignored);
      self->Accept();
      return;
    }
    auto c = std::make_shared<Conn>(self, std::move(sock));
    self->conns_.insert(c);
    c->Start();
    self->Accept();
  });
}

void KvdbServer::Impl::Shutdown() {
  stopped_ = true;
  bulk_->Shutdown();
  boost::system::error_code ec;
  acceptor_.close(ec);
  std::set<std::shared_ptr<Conn>> conns;
  conns.swap(conns_);
  for (const auto& c : conns) c->Close();
}

KvdbServer::KvdbServer(qves::EventService::Ptr service, const KvdbServerOptions& options)
    : service_(service) {
  if (service_) impl_ = std::make_shared<Impl>(service_->impl()->io(), options);
}

KvdbServer::~KvdbServer() { Stop(); }

bool KvdbServer::Start() { return Start(qves::SocketAddress("127.0.0.1", kKvdbDefaultPort)); }

bool KvdbServer::Start(const qves::SocketAddress& address) {
  if (!impl_) {
    KVDB_LOG(3, "store server without an event service");
    return false;
  }
  if (!impl_->address().IsNil()) {
    KVDB_LOG(3, "store server already started");
    return false;
  }
  if (!address.IsLoopbackIP() || address.family() == AF_UNSPEC) {
    KVDB_LOG(3, "store server refuses %s: it serves the loopback interface only",
             address.ToString().c_str());
    return false;
  }
  if (!impl_->Listen(address)) return false;
  auto impl = impl_;
  asio::post(service_->impl()->io(), [impl] { impl->Accept(); });
  return true;
}

void KvdbServer::Stop() {
  if (!impl_) return;
  std::shared_ptr<Impl> impl = impl_;
  if (service_->IsCurrent()) {
    impl->Shutdown();
    return;
  }
  qves::SignalEvent::Ptr done = qves::SignalEvent::CreateSignalEvent(true, false);
  service_->PostTask([impl, done] {
    impl->Shutdown();
    done->Set();
  });
  if (done->Wait(5000) != 0)
    KVDB_LOG(4, "event service %s did not run the shutdown", service_->name().c_str());
}

qves::SocketAddress KvdbServer::address() const {
  return impl_ ? impl_->address() : qves::SocketAddress();
}

const KvdbServerOptions& KvdbServer::options() const {
  static const KvdbServerOptions kNone;
  return impl_ ? impl_->options() : kNone;
}

}  // namespace cache
