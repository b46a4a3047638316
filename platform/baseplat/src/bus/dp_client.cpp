#include "qves/dp_client.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>

#include "dp_log.h"
#include "dp_wire.h"

namespace qves {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using dpwire::Frame;
using dpwire::Header;
using dpwire::Parse;

namespace {

constexpr int kDefaultRequestMs = 5000;
constexpr int kListenWaitMs = 2000;
constexpr int kFirstConnectWaitMs = 1000;
constexpr int kBackoffFirstMs = 50;
constexpr int kBackoffMaxMs = 2000;
// Unsent data a client keeps before sends fail with DP_ERR_BUSY.
constexpr size_t kMaxUnsent = 64u << 20;
// One read from the socket.
constexpr size_t kReadChunk = 256 * 1024;
// A sender writes to the socket itself unless it did so less than this long ago: then the frame
// waits for the I/O thread, which sends everything queued meanwhile in one go (a burst of
// notifications costs a few writes, not one each; a lone request still leaves at once).
constexpr auto kCoalesceWindow = std::chrono::microseconds(20);
// Emptied write blocks kept for the next messages (1 MiB).
constexpr size_t kPoolBlocks = 16;
// Pieces of the queue handed to one write.
constexpr size_t kWritePieces = 64;
// How long closing a client waits for what it already queued to leave.
constexpr int kDrainOnCloseMs = 1000;

typedef std::chrono::steady_clock Clock;

}  // namespace

DpMessage::DpMessage(const std::string& method, uint32_t id, int type, const void* data, size_t size)
    : method_(method), id_(id), type_(type) {
  if (data && size) data_.assign(static_cast<const char*>(data), size);
}

// The connection of one client, served by the client's own I/O thread. Calls from user threads
// take `mu_`; socket operations run on the I/O thread, except that a sender may write straight
// to the socket when nothing else is being written (saves a thread hop per message).
class DpClientCore {
 public:
  DpClientCore(DpClient* owner, const tcp::endpoint& ep, const std::string& name)
      : owner_(owner), ep_(ep), name_(name), sock_(io_), timer_(io_),
        work_(asio::make_work_guard(io_)), scratch_(new char[kReadChunk]),
        reader_(scratch_.get(), kReadChunk) {}
  ~DpClientCore() { Shutdown(); }

  void Start();
  void Shutdown();
  bool connected() {
    std::lock_guard<std::mutex> lock(mu_);
    return connected_;
  }

  int Listen(const std::string& method, bool answer);
  int Unlisten(const std::string& method);
  int Notify(const std::string& method, uint32_t id, const void* data, size_t size);
  int Request(const std::string& method, uint32_t id, const void* data, size_t size,
              std::string* reply, int ms);
  int Respond(DpMessage& msg);

 private:
  struct Waiter {
    std::condition_variable cv;
    bool done = false;
    int status = 0;
    std::string body;
  };

  void Connect();
  void OnConnect(const boost::system::error_code& ec);
  void ScheduleReconnect();
  void Read();
  void OnRead(uint32_t gen, const boost::system::error_code& ec, size_t n);
  void Lost(int err, const char* why);
  void Flush();
  void OnWrite(uint32_t gen, const boost::system::error_code& ec, size_t written);
  void FirstAttemptDone();
  void PostError(int err);

  // Callers hold mu_.
  // `urgent`: a request, answer or subscription, sent at once even right after another write.
  void KickLocked(bool urgent = false);
  uint32_t NextSeqLocked();
  void FailAllLocked(int status);
  int WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t seq, Waiter& w,
                 Clock::time_point deadline, std::string* body);

  DpClient* owner_;
  tcp::endpoint ep_;
  std::string name_;
  asio::io_context io_;
  tcp::socket sock_;
  asio::steady_timer timer_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  std::unique_ptr<char[]> scratch_;
  dpwire::FrameReader reader_;
  int backoff_ms_ = 0;
  bool lost_reported_ = false;

  std::mutex mu_;
  std::condition_variable first_cv_;
  std::condition_variable drained_cv_;  // a write finished or the connection dropped
  bool first_done_ = false;
  bool closed_ = false;
  bool connected_ = false;
  int fd_ = -1;
  uint32_t gen_ = 1;  // changes with every connection, so stale completions are recognised
  dpwire::BlockPool pool_{kPoolBlocks};
  dpwire::ByteQueue out_{&pool_};  // the front may be in a write of the I/O thread (write_busy_)
  std::vector<asio::const_buffer> pieces_;  // of that write; I/O thread only
  Clock::time_point last_direct_{};
  bool write_busy_ = false;
  bool flush_posted_ = false;
  uint32_t next_seq_ = 0;
  // Shared with the waiting caller, so that it may be woken after the lock is let go.
  std::unordered_map<uint32_t, std::shared_ptr<Waiter>> waiters_;
  std::vector<std::pair<std::string, bool>> listens_;  // in the order first made
};

void DpClientCore::Start() {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "dp_client_io");
    io_.run();
  });
  asio::post(io_, [this] { Connect(); });
  std::unique_lock<std::mutex> lock(mu_);
  first_cv_.wait_for(lock, std::chrono::milliseconds(kFirstConnectWaitMs),
                     [this] { return first_done_; });
}

void DpClientCore::Shutdown() {
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (closed_) return;
    // Notifications and answers already accepted still go out, unless the hub stops reading.
    if (connected_ && thread_.get_id() != std::this_thread::get_id()) {
      drained_cv_.wait_for(lock, std::chrono::milliseconds(kDrainOnCloseMs), [this] {
        return closed_ || !connected_ || (out_.empty() && !write_busy_ && !flush_posted_);
      });
      if (closed_) return;
    }
    closed_ = true;
    connected_ = false;
    fd_ = -1;
    ++gen_;
    FailAllLocked(DP_ERR_NOT_CONNECTED);
  }
  asio::post(io_, [this] {
    boost::system::error_code ec;
    sock_.close(ec);
    timer_.cancel();
    io_.stop();
  });
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // not reached: user code never runs on the I/O thread
    } else {
      thread_.join();
    }
  }
}

void DpClientCore::Connect() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
  }
  boost::system::error_code ec;
  if (sock_.is_open()) sock_.close(ec);
  sock_.async_connect(ep_, [this](const boost::system::error_code& e) { OnConnect(e); });
}

void DpClientCore::OnConnect(const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    boost::system::error_code ignored;
    sock_.close(ignored);
    if (!lost_reported_) {
      DP_LOG(4, "dp client \"%s\": cannot reach the hub at %s:%d: %s", name_.c_str(),
             ep_.address().to_string().c_str(), ep_.port(), ec.message().c_str());
      lost_reported_ = true;
    }
    FirstAttemptDone();
    ScheduleReconnect();
    return;
  }
  boost::system::error_code e;
  sock_.set_option(tcp::no_delay(true), e);
  reader_.Reset();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    ++gen_;
    fd_ = sock_.native_handle();
    connected_ = true;
    write_busy_ = false;
    out_.Clear();
    // Greeting first, then every subscription again, before anything a user sends.
    Header h;
    h.type = dpwire::kHello;
    dpwire::AppendFrame(&out_, h, name_.data(), std::min(name_.size(), dpwire::kMaxMethod),
                        nullptr, 0);
    for (const auto& l : listens_) {
      Header lh;
      lh.type = dpwire::kListen;
      lh.flags = l.second ? dpwire::kFlagAnswer : 0;
      dpwire::AppendFrame(&out_, lh, l.first.data(), l.first.size(), nullptr, 0);
    }
    KickLocked();
  }
  if (lost_reported_) {
    DP_LOG(6, "dp client \"%s\": connected to the hub at %s:%d", name_.c_str(),
           ep_.address().to_string().c_str(), ep_.port());
  }
  lost_reported_ = false;
  backoff_ms_ = 0;
  FirstAttemptDone();
  Read();
}

void DpClientCore::FirstAttemptDone() {
  std::lock_guard<std::mutex> lock(mu_);
  first_done_ = true;
  first_cv_.notify_all();
}

void DpClientCore::ScheduleReconnect() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
  }
  backoff_ms_ = backoff_ms_ ? std::min(backoff_ms_ * 2, kBackoffMaxMs) : kBackoffFirstMs;
  timer_.expires_after(std::chrono::milliseconds(backoff_ms_));
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) Connect();
  });
}

void DpClientCore::Read() {
  size_t room = 0;
  char* p = reader_.Prepare(&room);
  uint32_t gen;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gen = gen_;
  }
  sock_.async_read_some(asio::buffer(p, room),
                        [this, gen](const boost::system::error_code& ec, size_t n) {
                          OnRead(gen, ec, n);
                        });
}

void DpClientCore::OnRead(uint32_t gen, const boost::system::error_code& ec, size_t n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_ || gen != gen_) return;
  }
  if (ec) {
    int err = ec.value();
    if (ec == asio::error::eof || ec.category() != boost::system::system_category()) err = ECONNRESET;
    Lost(err, ec == asio::error::eof ? "the hub closed the connection" : ec.message().c_str());
    return;
  }
  reader_.Commit(n);
  std::vector<DpMessage::Ptr> batch;
  for (;;) {
    Frame f;
    Parse r = reader_.Next(&f);
    if (r == Parse::kNeedMore) break;
    if (r != Parse::kFrame) {
      DP_LOG(3, "dp client \"%s\": bad frame from the hub: %s", name_.c_str(), dpwire::ParseText(r));
      Lost(EPROTO, "protocol error");
      return;
    }
    const Header& h = f.h;
    switch (h.type) {
      case dpwire::kWelcome:
        break;
      case dpwire::kAck:
      case dpwire::kReply: {
        std::shared_ptr<Waiter> w;
        {
          std::lock_guard<std::mutex> lock(mu_);
          auto it = waiters_.find(h.seq);
          if (it == waiters_.end()) break;  // the caller gave up, or a renewed subscription
          w = std::move(it->second);
          waiters_.erase(it);
          w->status = h.status;
          if (h.body_len) w->body.assign(f.body, h.body_len);
          w->done = true;
        }
        // Woken after the lock is free, so the caller does not wake only to wait for it.
        w->cv.notify_one();
        break;
      }
      case dpwire::kDeliver: {
        DpMessage::Ptr m = boost::make_shared<DpMessage>();
        m->method_.assign(f.method, h.method_len);
        m->id_ = h.msg_id;
        m->type_ = (h.flags & dpwire::kFlagRequest) ? DP_TYPE_REQUEST : DP_TYPE_NOTIFY;
        m->session_ = h.session;
        m->data_.assign(f.body, h.body_len);
        if ((h.flags & dpwire::kFlagAnswerer) && (h.flags & dpwire::kFlagRequest)) {
          m->answerer_ = true;
          m->owner_ = this;
          m->generation_ = gen;
          m->key_ = h.seq;
        }
        batch.push_back(std::move(m));
        break;
      }
      default:
        DP_LOG(3, "dp client \"%s\": unexpected frame type %u from the hub", name_.c_str(), h.type);
        Lost(EPROTO, "protocol error");
        return;
    }
  }
  if (!batch.empty()) {
    // One hop to the user's thread per read, not per message; order is kept.
    boost::weak_ptr<DpClient> weak = owner_->weak_from_this();
    owner_->service_->PostTask([weak, batch = std::move(batch)] {
      DpClient::Ptr c = weak.lock();
      if (!c) return;
      for (const DpMessage::Ptr& m : batch) c->SignalDpMessage(c, m);
    });
  }
  Read();
}

void DpClientCore::Lost(int err, const char* why) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    connected_ = false;
    fd_ = -1;
    ++gen_;
    write_busy_ = false;
    out_.Clear();
    FailAllLocked(DP_ERR_PEER_LOST);
  }
  drained_cv_.notify_all();
  DP_LOG(4, "dp client \"%s\": connection to the hub lost: %s", name_.c_str(), why);
  lost_reported_ = true;
  boost::system::error_code ec;
  sock_.close(ec);
  PostError(err);
  ScheduleReconnect();
}

void DpClientCore::PostError(int err) {
  boost::weak_ptr<DpClient> weak = owner_->weak_from_this();
  owner_->service_->PostTask([weak, err] {
    DpClient::Ptr c = weak.lock();
    if (c) c->SignalDpError(c, err);
  });
}

void DpClientCore::KickLocked(bool urgent) {
  if (write_busy_ || flush_posted_ || fd_ < 0 || out_.empty()) return;
  Clock::time_point now = Clock::now();
  if (out_.size() < 256 * 1024 && (urgent || now - last_direct_ >= kCoalesceWindow)) {
    // Straight to the socket from the calling thread; what does not fit goes by the I/O thread.
    last_direct_ = now;
    iovec iov[kWritePieces];
    msghdr mh{};
    mh.msg_iov = iov;
    mh.msg_iovlen = out_.Front(iov, kWritePieces);
    ssize_t n;
    do {
      n = ::sendmsg(fd_, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      out_.Consume(static_cast<size_t>(n));
      if (out_.empty()) return;
    }
    // On a hard error the reader sees the broken connection; the flush below fails the same way.
  }
  flush_posted_ = true;
  asio::post(io_, [this] { Flush(); });
}

void DpClientCore::Flush() {
  uint32_t gen;
  {
    std::lock_guard<std::mutex> lock(mu_);
    flush_posted_ = false;
    if (write_busy_ || fd_ < 0 || out_.empty()) {
      drained_cv_.notify_all();
      return;
    }
    iovec iov[kWritePieces];
    size_t n = out_.Front(iov, kWritePieces);
    pieces_.clear();
    for (size_t i = 0; i < n; ++i) pieces_.emplace_back(iov[i].iov_base, iov[i].iov_len);
    write_busy_ = true;
    gen = gen_;
  }
  // Senders append behind these pieces meanwhile; the pieces themselves stay where they are.
  asio::async_write(sock_, pieces_,
                    [this, gen](const boost::system::error_code& ec, size_t written) {
                      OnWrite(gen, ec, written);
                    });
}

void DpClientCore::OnWrite(uint32_t gen, const boost::system::error_code& ec, size_t written) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_ || gen != gen_) return;
    write_busy_ = false;
    out_.Consume(written);
    if (!ec) {
      KickLocked();
      drained_cv_.notify_all();
      return;
    }
  }
  if (ec != asio::error::operation_aborted) Lost(ec.value(), ec.message().c_str());
}

uint32_t DpClientCore::NextSeqLocked() {
  uint32_t seq;
  do {
    seq = ++next_seq_;
  } while (seq == 0 || waiters_.count(seq));
  return seq;
}

void DpClientCore::FailAllLocked(int status) {
  for (auto& entry : waiters_) {
    entry.second->status = status;
    entry.second->done = true;
    entry.second->cv.notify_one();
  }
  waiters_.clear();
}

int DpClientCore::WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t seq, Waiter& w,
                             Clock::time_point deadline, std::string* body) {
  if (!w.cv.wait_until(lock, deadline, [&w] { return w.done; })) {
    waiters_.erase(seq);
    return DP_ERR_TIMEOUT;
  }
  if (body && w.status > 0) body->swap(w.body);
  return w.status;
}

int DpClientCore::Listen(const std::string& method, bool answer) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kListenWaitMs);
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_) return DP_ERR_NOT_CONNECTED;
  bool found = false;
  for (auto& l : listens_) {
    if (l.first == method) {
      l.second = answer;
      found = true;
    }
  }
  if (!found) listens_.emplace_back(method, answer);
  if (!connected_) return DP_ERR_NOT_CONNECTED;
  auto w = std::make_shared<Waiter>();
  uint32_t seq = NextSeqLocked();
  waiters_[seq] = w;
  Header h;
  h.type = dpwire::kListen;
  h.flags = answer ? dpwire::kFlagAnswer : 0;
  h.seq = seq;
  dpwire::AppendFrame(&out_, h, method.data(), method.size(), nullptr, 0);
  KickLocked(true);
  return WaitLocked(lock, seq, *w, deadline, nullptr);
}

int DpClientCore::Unlisten(const std::string& method) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kListenWaitMs);
  std::unique_lock<std::mutex> lock(mu_);
  bool found = false;
  for (auto it = listens_.begin(); it != listens_.end(); ++it) {
    if (it->first == method) {
      listens_.erase(it);
      found = true;
      break;
    }
  }
  if (!found) return DP_ERR_NOT_LISTENING;
  if (!connected_) return 0;  // nothing to undo at the hub; not renewed on reconnection
  auto w = std::make_shared<Waiter>();
  uint32_t seq = NextSeqLocked();
  waiters_[seq] = w;
  Header h;
  h.type = dpwire::kUnlisten;
  h.seq = seq;
  dpwire::AppendFrame(&out_, h, method.data(), method.size(), nullptr, 0);
  KickLocked(true);
  return WaitLocked(lock, seq, *w, deadline, nullptr);
}

int DpClientCore::Notify(const std::string& method, uint32_t id, const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!connected_) return DP_ERR_NOT_CONNECTED;
  if (out_.size() + size > kMaxUnsent) return DP_ERR_BUSY;
  Header h;
  h.type = dpwire::kNotify;
  h.msg_id = id;
  dpwire::AppendFrame(&out_, h, method.data(), method.size(), data, size);
  KickLocked();
  return DP_OK;
}

int DpClientCore::Request(const std::string& method, uint32_t id, const void* data, size_t size,
                          std::string* reply, int ms) {
  if (ms <= 0) ms = kDefaultRequestMs;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(mu_);
  if (!connected_) return DP_ERR_NOT_CONNECTED;
  if (out_.size() + size > kMaxUnsent) return DP_ERR_BUSY;
  auto w = std::make_shared<Waiter>();
  uint32_t seq = NextSeqLocked();
  waiters_[seq] = w;
  Header h;
  h.type = dpwire::kRequest;
  h.seq = seq;
  h.msg_id = id;
  h.timeout_ms = static_cast<uint32_t>(ms);
  dpwire::AppendFrame(&out_, h, method.data(), method.size(), data, size);
  KickLocked(true);
  std::string body;
  int r = WaitLocked(lock, seq, *w, deadline, &body);
  if (r > 0) {
    reply->swap(body);
    return DP_OK;
  }
  return r;
}

int DpClientCore::Respond(DpMessage& msg) {
  if (!msg.answerer_ || msg.owner_ != this) return DP_ERR_NOT_ANSWERER;
  if (msg.reply_.size() > DP_MAX_BODY_SIZE) return DP_ERR_ARGS;
  if (msg.responded_.exchange(true)) return DP_ERR_NOT_ANSWERER;
  std::lock_guard<std::mutex> lock(mu_);
  if (!connected_ || msg.generation_ != gen_) return DP_ERR_NOT_CONNECTED;
  Header h;
  h.type = dpwire::kResponse;
  h.seq = msg.key_;
  dpwire::AppendFrame(&out_, h, nullptr, 0, msg.reply_.data(), msg.reply_.size());
  KickLocked(true);
  return DP_OK;
}

// ---- DpClient ------------------------------------------------------------------------------

DpClient::DpClient(EventService::Ptr service, const SocketAddress& address, const std::string& name)
    : service_(service), address_(address), name_(name) {}

DpClient::~DpClient() { core_.reset(); }

DpClient::Ptr DpClient::CreateDpClient(EventService::Ptr service, const SocketAddress& address,
                                       const std::string& name) {
  if (!service) {
    DP_LOG(3, "dp client \"%s\": no event service", name.c_str());
    return Ptr();
  }
  SocketAddress addr = address;
  if (addr.IsUnresolvedIP()) addr.ResolveIP();
  if (addr.IsAnyIP()) addr.SetIP(addr.IsIPv6() ? "::1" : "127.0.0.1");
  boost::system::error_code ec;
  asio::ip::address ip = asio::ip::make_address(addr.ipaddr(), ec);
  if (ec || addr.port() <= 0) {
    DP_LOG(3, "dp client \"%s\": unusable hub address %s", name.c_str(), address.ToString().c_str());
    return Ptr();
  }
  if (ip.is_v6() && addr.scope_id()) {
    asio::ip::address_v6 v6 = ip.to_v6();
    v6.scope_id(addr.scope_id());
    ip = v6;
  }
  Ptr client(new DpClient(service, addr, name));
  client->core_.reset(new DpClientCore(client.get(), tcp::endpoint(ip, static_cast<unsigned short>(addr.port())), name));
  client->core_->Start();
  return client;
}

void DpClient::DestoryDpClient(Ptr& client) {
  if (client) client->DestoryDpClient();
  client.reset();
}

void DpClient::DestoryDpClient() {
  if (core_) core_->Shutdown();
}

bool DpClient::IsConnected() const { return core_ && core_->connected(); }

int DpClient::Listen(const std::string& method, int flag) {
  if (!dpwire::ValidMethod(method.data(), method.size())) return DP_ERR_ARGS;
  return core_->Listen(method, flag == 1);
}

int DpClient::Unlisten(const std::string& method) {
  if (!dpwire::ValidMethod(method.data(), method.size())) return DP_ERR_ARGS;
  return core_->Unlisten(method);
}

int DpClient::SendDpMessage(const std::string& method, uint32_t id, const void* data, size_t size,
                            std::string* reply, int ms) {
  if (!dpwire::ValidMethod(method.data(), method.size())) return DP_ERR_ARGS;
  if ((size && !data) || size > DP_MAX_BODY_SIZE) return DP_ERR_ARGS;
  if (!reply) return core_->Notify(method, id, data, size);
  return core_->Request(method, id, data, size, reply, ms);
}

int DpClient::Response(const DpMessage::Ptr& msg) {
  if (!msg) return DP_ERR_ARGS;
  return core_->Respond(*msg);
}

}  // namespace qves
