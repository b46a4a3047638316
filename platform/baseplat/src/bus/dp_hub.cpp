#include "qves/dp_hub.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "../core/event_service_impl.h"
#include "dp_log.h"
#include "dp_wire.h"
#include "qves/dp_message.h"

namespace qves {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using dpwire::Frame;
using dpwire::Header;
using dpwire::Parse;

namespace {

// Unsent data a client may have waiting at the hub before the hub gives up on it.
constexpr size_t kMaxQueued = 64u << 20;
// Unsent data of all clients together; past it the client with the most waiting is dropped.
constexpr size_t kMaxQueuedTotal = 128u << 20;
// Connections served at once; far above what the daemons of a camera open.
constexpr size_t kMaxClients = 512;
// Descriptors of the process the hub leaves alone, for the store that shares the process and
// whatever else it opens.
constexpr int kFdReserve = 64;
// One read from a socket; shared by every connection, as reads happen on one thread.
constexpr size_t kReadChunk = 256 * 1024;
// Reads from one connection before the others get their turn.
constexpr int kReadsPerTurn = 4;
// Emptied write blocks the hub keeps for all its connections (4 MiB); more go back at once, these
// when the hub is quiet.
constexpr size_t kPoolBlocks = 64;
// Pieces of the queue handed to one write.
constexpr size_t kWritePieces = 64;
// How long the hub keeps a request open beyond the caller's own time-out.
constexpr int kPendingGraceMs = 2000;
// A sender whose messages fill a reader's queue past the first mark waits (the hub stops reading
// from it) until that queue is below the second, unless the reader has not taken anything for
// kStallMs: then it is treated as stalled and dropped at kMaxQueued, as before.
constexpr size_t kHighWater = 4u << 20;
constexpr size_t kLowWater = 1u << 20;
constexpr int kStallMs = 250;
constexpr int kDefaultTimeoutMs = 5000;
constexpr int kSweepMs = 1000;
// Pause after a failed accept, and at most one log line about refused connections per period.
constexpr int kAcceptRetryMs = 100;
constexpr int kRefusalLogMs = 10000;

typedef std::chrono::steady_clock Clock;

// What a client may send, checked on the header alone: before the greeting only the greeting,
// after it never a second one nor a frame that only the hub sends.
const char* Refusal(bool hello, uint8_t type) {
  if (!hello) return type == dpwire::kHello ? nullptr : "first frame is not a greeting";
  switch (type) {
    case dpwire::kListen:
    case dpwire::kUnlisten:
    case dpwire::kNotify:
    case dpwire::kRequest:
    case dpwire::kResponse:
      return nullptr;
    case dpwire::kHello:
      return "second greeting";
    default:
      return "frame type not sent by clients";
  }
}

// At most one line per period; the next line tells how many were left out.
class RateLimitedLog {
 public:
  // True when a line may be written now; *skipped = lines left out since the last one.
  bool Allow(unsigned* skipped) {
    Clock::time_point now = Clock::now();
    if (now < next_) {
      ++skipped_;
      return false;
    }
    next_ = now + std::chrono::milliseconds(kRefusalLogMs);
    *skipped = skipped_;
    skipped_ = 0;
    return true;
  }

 private:
  Clock::time_point next_{};
  unsigned skipped_ = 0;
};

}  // namespace

struct HubSession : std::enable_shared_from_this<HubSession> {
  HubSession(asio::io_context& io, char* scratch, size_t size, dpwire::BlockPool* pool)
      : sock(io), reader(scratch, size), out(pool) {}
  tcp::socket sock;
  uint32_t id = 0;
  std::string name;
  std::string peer;
  bool hello = false;
  bool closed = false;
  bool dirty = false;
  bool overflow = false;
  bool write_busy = false;
  bool paused = false;  // not read from until a reader it fills drains
  Clock::time_point progress;  // when a write to this client last completed or began
  std::vector<std::weak_ptr<HubSession>> parked;  // senders waiting for this queue to drain
  dpwire::FrameReader reader;
  dpwire::ByteQueue out;  // frames queued for this client, the front being written
  std::vector<asio::const_buffer> pieces;  // of the write under way
  std::set<std::string> methods;
  // Keys of open requests that this client is to answer, and that it asked.
  std::unordered_set<uint32_t> answering;
  std::unordered_set<uint32_t> asking;

  const char* label() const { return name.empty() ? peer.c_str() : name.c_str(); }
};

class DpHubCore : public std::enable_shared_from_this<DpHubCore> {
 public:
  explicit DpHubCore(asio::io_context& io)
      : io_(io), acceptor_(io), sweep_(io), retry_(io), stall_(io), scratch_(new char[kReadChunk]) {}
  ~DpHubCore() {
    if (spare_fd_ >= 0) ::close(spare_fd_);
  }

  bool Listen(const SocketAddress& wanted, SocketAddress* bound);
  void Shutdown();
  size_t clients() const { return count_.load(); }

 private:
  struct Sub {
    uint32_t session;
    bool answer;
    HubSession* target;  // valid while subscribed: Close removes the subscriptions first
  };
  struct Pending {
    uint32_t from;
    uint32_t from_seq;
    uint32_t answerer;
    Clock::time_point deadline;
  };

  void Accept();
  void OnAccept(const boost::system::error_code& ec, tcp::socket sock);
  // Makes room for a new connection by closing the oldest one still without a greeting.
  bool EvictSilent();
  void Read(const std::shared_ptr<HubSession>& s);
  void OnReadable(const std::shared_ptr<HubSession>& s, const boost::system::error_code& ec);
  // Cuts and handles the frames read; false when the connection was closed.
  bool Consume(HubSession& s);
  // False refuses the frame; `why` says what was wrong.
  bool Handle(HubSession& s, const Frame& f, const char** why);
  void HandleNotify(HubSession& s, const Frame& f);
  void HandleRequest(HubSession& s, const Frame& f);
  void HandleResponse(HubSession& s, const Frame& f);
  void Send(HubSession& s, const Header& h, const char* method, size_t mlen, const void* body,
            size_t blen);
  void Reply(uint32_t session, uint32_t seq, int status, const void* body, size_t blen);
  void FlushDirty();
  void StartWrite(const std::shared_ptr<HubSession>& s);
  void Close(HubSession& s, const char* why, int level);
  // Forgets an open request, in the table and in both clients' indexes.
  void DropPending(std::unordered_map<uint32_t, Pending>::iterator it);
  void ArmSweep();
  void Sweep();
  // True when `s` has to wait for a reader it filled; parks it there.
  bool ParkSender(const std::shared_ptr<HubSession>& s);
  void Unpark(HubSession& reader);
  // Soon releases the senders parked at readers that take nothing.
  void ArmStallCheck();

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  asio::steady_timer sweep_;
  asio::steady_timer retry_;
  asio::steady_timer stall_;
  bool stall_armed_ = false;
  std::unique_ptr<char[]> scratch_;
  dpwire::BlockPool pool_{kPoolBlocks};  // before the sessions: their queues give blocks back
  std::unordered_map<uint32_t, std::shared_ptr<HubSession>> sessions_;
  std::set<uint32_t> silent_;  // connections without a greeting yet, oldest first
  std::unordered_map<std::string, std::vector<Sub>> subs_;
  std::string method_key_;  // reused for lookups, so that routing allocates nothing
  std::unordered_map<uint32_t, Pending> pending_;
  std::vector<std::shared_ptr<HubSession>> dirty_;
  // Readers past kHighWater during the current read (held: one may be closed meanwhile).
  std::vector<std::shared_ptr<HubSession>> filled_;
  size_t total_queued_ = 0;
  size_t max_clients_ = kMaxClients;
  int fd_limit_ = 0;  // descriptors the hub may use: accepted ones numbered at or above are refused
  int spare_fd_ = -1;  // given up when the process has no descriptor left, to turn a client away
  RateLimitedLog accept_log_;
  uint32_t next_session_ = 0;
  uint32_t next_key_ = 0;
  std::atomic<size_t> count_{0};
  std::atomic<bool> started_{false};
  bool stopped_ = false;
};

bool DpHubCore::Listen(const SocketAddress& wanted, SocketAddress* bound) {
  // Once listening, the acceptor belongs to the service's thread.
  if (started_.exchange(true)) {
    DP_LOG(3, "dp hub: already started");
    return false;
  }
  // The bus carries the daemons' internal traffic and has no access control: it must never be
  // reachable from outside the device, whatever address the caller names.
  std::string ip = wanted.ipaddr();
  if (wanted.IsLoopbackIP() && ip.empty()) ip = "127.0.0.1";  // "localhost"
  if (!wanted.IsLoopbackIP() || ip.empty()) {
    std::string shown = wanted.IsNil() ? std::string("(none)") : wanted.ToString();
    if (wanted.IsAnyIP()) {
      DP_LOG(6, "dp hub serves this host only: %s becomes 127.0.0.1:%d", shown.c_str(),
             wanted.port());
    } else {
      DP_LOG(4, "dp hub listens on loopback only, not on %s", shown.c_str());
    }
    ip = wanted.IsIPv6() ? "::1" : "127.0.0.1";
  }
  boost::system::error_code ec;
  asio::ip::address a = asio::ip::make_address(ip, ec);
  if (ec) {
    DP_LOG(3, "dp hub: bad address %s", ip.c_str());
    started_ = false;
    return false;
  }
  tcp::endpoint ep(a, static_cast<unsigned short>(wanted.port()));
  acceptor_.open(ep.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    DP_LOG(3, "dp hub: cannot listen on %s:%d: %s", ip.c_str(), wanted.port(),
           ec.message().c_str());
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    started_ = false;
    return false;
  }
  rlimit rl{};
  int soft = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                 ? static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 1u << 20))
                 : 1 << 20;
  fd_limit_ = soft > 2 * kFdReserve ? soft - kFdReserve : soft / 2;
  max_clients_ = std::min<size_t>(kMaxClients, static_cast<size_t>(fd_limit_));
  spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  tcp::endpoint local = acceptor_.local_endpoint(ec);
  *bound = SocketAddress(local.address().to_string(), local.port());
  DP_LOG(6, "dp hub listening on %s (at most %zu clients)", bound->ToString().c_str(),
         max_clients_);
  auto self = shared_from_this();
  asio::post(io_, [self] {
    self->Accept();
    self->ArmSweep();
  });
  return true;
}

void DpHubCore::Shutdown() {
  stopped_ = true;
  boost::system::error_code ec;
  acceptor_.close(ec);
  sweep_.cancel();
  retry_.cancel();
  stall_.cancel();
  for (auto& entry : sessions_) {
    entry.second->closed = true;
    entry.second->sock.close(ec);
  }
  count_ = 0;
  sessions_.clear();
  silent_.clear();
  subs_.clear();
  pending_.clear();
  dirty_.clear();
  filled_.clear();
}

void DpHubCore::Accept() {
  if (stopped_) return;
  auto self = shared_from_this();
  acceptor_.async_accept([self](const boost::system::error_code& ec, tcp::socket sock) {
    self->OnAccept(ec, std::move(sock));
  });
}

void DpHubCore::OnAccept(const boost::system::error_code& ec, tcp::socket sock) {
  if (stopped_ || ec == asio::error::operation_aborted) return;
  unsigned skipped = 0;
  if (ec) {
    // Out of descriptors: turn the waiting client away with the spare one, so that it sees a
    // closed connection instead of hanging; then pause instead of spinning.
    if ((ec.value() == EMFILE || ec.value() == ENFILE) && spare_fd_ >= 0) {
      ::close(spare_fd_);
      int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) ::close(fd);
      spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (accept_log_.Allow(&skipped)) {
      DP_LOG(3, "dp hub: accept failed: %s (%u more not logged)", ec.message().c_str(), skipped);
    }
    auto self = shared_from_this();
    retry_.expires_after(std::chrono::milliseconds(kAcceptRetryMs));
    retry_.async_wait([self](const boost::system::error_code& e) {
      if (!e) self->Accept();
    });
    return;
  }
  // Past the limits, a connection that never greeted makes room; without one the newcomer is
  // turned away. Descriptors near the process's limit are never kept.
  bool low_fds = sock.native_handle() >= fd_limit_;
  if ((sessions_.size() >= max_clients_ && !EvictSilent()) || low_fds) {
    if (low_fds) EvictSilent();
    if (accept_log_.Allow(&skipped)) {
      DP_LOG(4, "dp hub: refused a connection: %zu clients, %s (%u more not logged)",
             sessions_.size(), low_fds ? "few descriptors left" : "at the limit", skipped);
    }
    boost::system::error_code ignored;
    sock.close(ignored);
    Accept();
    return;
  }
  auto s = std::make_shared<HubSession>(io_, scratch_.get(), kReadChunk, &pool_);
  s->sock = std::move(sock);
  boost::system::error_code e;
  s->sock.set_option(tcp::no_delay(true), e);
  s->sock.non_blocking(true, e);
  tcp::endpoint remote = s->sock.remote_endpoint(e);
  s->peer = e ? std::string("?") : remote.address().to_string() + ":" + std::to_string(remote.port());
  do {
    s->id = ++next_session_;
  } while (s->id == 0 || sessions_.count(s->id));
  sessions_[s->id] = s;
  silent_.insert(s->id);
  ++count_;
  Read(s);
  Accept();
}

bool DpHubCore::EvictSilent() {
  while (!silent_.empty()) {
    auto it = sessions_.find(*silent_.begin());
    if (it == sessions_.end()) {
      silent_.erase(silent_.begin());
      continue;
    }
    std::shared_ptr<HubSession> s = it->second;
    Close(*s, "sent no greeting; closed to make room", 6);
    return true;
  }
  return false;
}

void DpHubCore::Read(const std::shared_ptr<HubSession>& s) {
  // Wait for bytes first and read them then: no buffer is tied up while a connection is idle.
  auto self = shared_from_this();
  s->sock.async_wait(tcp::socket::wait_read, [self, s](const boost::system::error_code& ec) {
    self->OnReadable(s, ec);
  });
}

void DpHubCore::OnReadable(const std::shared_ptr<HubSession>& s,
                           const boost::system::error_code& ec) {
  if (stopped_ || s->closed) return;
  boost::system::error_code e = ec;
  filled_.clear();
  bool more = false;  // bytes may be waiting still: readiness is reported once per arrival
  for (int turn = 0; !e && turn < kReadsPerTurn; ++turn) {
    size_t room = 0;
    char* p = s->reader.Prepare(&room);
    size_t n = s->sock.read_some(asio::buffer(p, room), e);
    if (e == asio::error::would_block || e == asio::error::try_again) {
      e.clear();
      break;
    }
    if (e) break;
    s->reader.Commit(n);
    if (!Consume(*s)) break;
    if (n < room) break;  // the socket is drained
    more = turn + 1 == kReadsPerTurn;
  }
  if (e && !s->closed) {
    if (e == asio::error::eof || e == asio::error::connection_reset) {
      Close(*s, "disconnected", 6);
    } else {
      std::string why = "read failed: " + e.message();
      Close(*s, why.c_str(), 4);
    }
  }
  FlushDirty();
  if (s->closed) return;
  if (ParkSender(s)) return;
  if (more) {
    // The other connections get their turn first, then this one goes on reading.
    auto self = shared_from_this();
    asio::post(io_, [self, s] { self->OnReadable(s, boost::system::error_code()); });
  } else {
    Read(s);
  }
}

bool DpHubCore::Consume(HubSession& s) {
  for (;;) {
    Frame f;
    Parse r = s.reader.Next(&f);
    const char* why = nullptr;
    if (r == Parse::kNeedMore) {
      // Refused on the header, before the hub waits for (and keeps) any body.
      const Header* h = s.reader.header();
      if (!h || !(why = Refusal(s.hello, h->type))) return true;
    } else if (r != Parse::kFrame) {
      why = dpwire::ParseText(r);
    } else if (Handle(s, f, &why)) {
      if (s.closed) return false;
      continue;
    }
    DP_LOG(3, "dp hub refused a frame from %s (session %u): %s; connection dropped", s.label(),
           s.id, why);
    Close(s, "refused", 4);
    return false;
  }
}

bool DpHubCore::Handle(HubSession& s, const Frame& f, const char** why) {
  const Header& h = f.h;
  if ((*why = Refusal(s.hello, h.type))) return false;
  switch (h.type) {
    case dpwire::kHello: {
      s.hello = true;
      silent_.erase(s.id);
      s.name.assign(f.method, h.method_len);
      Header w;
      w.type = dpwire::kWelcome;
      w.session = s.id;
      Send(s, w, nullptr, 0, nullptr, 0);
      DP_LOG(6, "dp hub: client \"%s\" connected from %s (session %u)", s.name.c_str(),
             s.peer.c_str(), s.id);
      return true;
    }
    case dpwire::kListen:
    case dpwire::kUnlisten: {
      std::string method(f.method, h.method_len);
      int status = 0;
      auto& list = subs_[method];
      auto it = list.begin();
      while (it != list.end() && it->session != s.id) ++it;
      if (h.type == dpwire::kListen) {
        bool answer = (h.flags & dpwire::kFlagAnswer) != 0;
        if (it == list.end()) {
          list.push_back(Sub{s.id, answer, &s});
        } else {
          it->answer = answer;
        }
        s.methods.insert(method);
        DP_LOG(7, "dp hub: %s listens to %s%s", s.label(), method.c_str(),
               answer ? " (answers)" : "");
      } else {
        if (it == list.end()) {
          status = DP_ERR_NOT_LISTENING;
        } else {
          list.erase(it);
          s.methods.erase(method);
        }
        if (list.empty()) subs_.erase(method);
      }
      Header a;
      a.type = dpwire::kAck;
      a.seq = h.seq;
      a.status = static_cast<int16_t>(status);
      Send(s, a, nullptr, 0, nullptr, 0);
      return true;
    }
    case dpwire::kNotify:
      HandleNotify(s, f);
      return true;
    case dpwire::kRequest:
      HandleRequest(s, f);
      return true;
    case dpwire::kResponse:
      HandleResponse(s, f);
      return true;
    default:
      *why = "frame type not sent by clients";
      return false;
  }
}

void DpHubCore::HandleNotify(HubSession& s, const Frame& f) {
  method_key_.assign(f.method, f.h.method_len);
  auto it = subs_.find(method_key_);
  if (it == subs_.end()) return;
  Header d;
  d.type = dpwire::kDeliver;
  d.msg_id = f.h.msg_id;
  d.session = s.id;
  for (const Sub& sub : it->second) {
    Send(*sub.target, d, f.method, f.h.method_len, f.body, f.h.body_len);
  }
}

void DpHubCore::HandleRequest(HubSession& s, const Frame& f) {
  method_key_.assign(f.method, f.h.method_len);
  auto it = subs_.find(method_key_);
  const Sub* answerer = nullptr;
  if (it != subs_.end()) {
    for (const Sub& sub : it->second) {
      if (sub.answer) {
        answerer = &sub;
        break;
      }
    }
  }
  Header d;
  d.type = dpwire::kDeliver;
  d.msg_id = f.h.msg_id;
  d.session = s.id;
  if (it != subs_.end()) {
    for (const Sub& sub : it->second) {
      d.flags = dpwire::kFlagRequest;
      d.seq = 0;
      if (&sub == answerer) {
        uint32_t key;
        do {
          key = ++next_key_;
        } while (key == 0 || pending_.count(key));
        int ms = f.h.timeout_ms ? static_cast<int>(std::min<uint32_t>(f.h.timeout_ms, 86400000u))
                                : kDefaultTimeoutMs;
        pending_[key] = Pending{s.id, f.h.seq, sub.session,
                                Clock::now() + std::chrono::milliseconds(ms + kPendingGraceMs)};
        s.asking.insert(key);
        sub.target->answering.insert(key);
        d.flags |= dpwire::kFlagAnswerer;
        d.seq = key;
      }
      Send(*sub.target, d, f.method, f.h.method_len, f.body, f.h.body_len);
    }
  }
  if (!answerer) {
    DP_LOG(7, "dp hub: nobody answers %.*s (from %s)", static_cast<int>(f.h.method_len), f.method,
           s.label());
    Reply(s.id, f.h.seq, DP_ERR_NO_ANSWERER, nullptr, 0);
  }
}

void DpHubCore::HandleResponse(HubSession& s, const Frame& f) {
  auto it = pending_.find(f.h.seq);
  if (it == pending_.end() || it->second.answerer != s.id) {
    // Answered too late (the caller gave up long ago) or not this client's to answer.
    DP_LOG(7, "dp hub: dropped an answer from %s for request %u", s.label(), f.h.seq);
    return;
  }
  Pending p = it->second;
  DropPending(it);
  Reply(p.from, p.from_seq, DP_OK, f.body, f.h.body_len);
}

void DpHubCore::DropPending(std::unordered_map<uint32_t, Pending>::iterator it) {
  auto from = sessions_.find(it->second.from);
  if (from != sessions_.end()) from->second->asking.erase(it->first);
  auto answerer = sessions_.find(it->second.answerer);
  if (answerer != sessions_.end()) answerer->second->answering.erase(it->first);
  pending_.erase(it);
}

void DpHubCore::Reply(uint32_t session, uint32_t seq, int status, const void* body, size_t blen) {
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return;
  Header r;
  r.type = dpwire::kReply;
  r.seq = seq;
  r.status = static_cast<int16_t>(status);
  Send(*it->second, r, nullptr, 0, body, blen);
}

void DpHubCore::Send(HubSession& s, const Header& h, const char* method, size_t mlen,
                     const void* body, size_t blen) {
  if (s.closed || s.overflow) return;
  size_t before = s.out.size();
  dpwire::AppendFrame(&s.out, h, method, mlen, body, blen);
  total_queued_ += s.out.size() - before;
  // Closing here would change the tables being walked; FlushDirty does it.
  if (s.out.size() > kMaxQueued) s.overflow = true;
  if (s.out.size() > kHighWater && (filled_.empty() || filled_.back().get() != &s)) {
    filled_.push_back(s.shared_from_this());
  }
  if (!s.dirty) {
    s.dirty = true;
    dirty_.push_back(s.shared_from_this());
  }
}

void DpHubCore::FlushDirty() {
  while (!dirty_.empty()) {
    std::vector<std::shared_ptr<HubSession>> list;
    list.swap(dirty_);
    for (auto& s : list) {
      s->dirty = false;
      if (s->closed) continue;
      if (s->overflow) {
        Close(*s, "does not read its messages; connection dropped", 3);
        continue;
      }
      if (!s->write_busy) StartWrite(s);
    }
  }
  // Together the clients may not tie up more than the hub's bound: the one with the most
  // waiting goes first.
  while (total_queued_ > kMaxQueuedTotal) {
    HubSession* worst = nullptr;
    for (auto& entry : sessions_) {
      if (!worst || entry.second->out.size() > worst->out.size()) worst = entry.second.get();
    }
    if (!worst || worst->out.empty()) break;
    Close(*worst, "does not read its messages and the hub is full; connection dropped", 3);
  }
}

void DpHubCore::StartWrite(const std::shared_ptr<HubSession>& s) {
  if (s->out.empty() || s->closed || s->write_busy) return;
  iovec iov[kWritePieces];
  size_t n = s->out.Front(iov, kWritePieces);
  s->pieces.clear();
  for (size_t i = 0; i < n; ++i) s->pieces.emplace_back(iov[i].iov_base, iov[i].iov_len);
  s->write_busy = true;
  if (s->progress == Clock::time_point()) s->progress = Clock::now();
  auto self = shared_from_this();
  // What is appended meanwhile lands behind these pieces, which stay where they are.
  asio::async_write(s->sock, s->pieces,
                    [self, s](const boost::system::error_code& ec, size_t written) {
                      s->write_busy = false;
                      if (self->stopped_ || s->closed) return;
                      s->out.Consume(written);
                      self->total_queued_ -= written;
                      s->progress = s->out.empty() ? Clock::time_point() : Clock::now();
                      if (!s->parked.empty() && s->out.size() <= kLowWater) self->Unpark(*s);
                      if (ec) {
                        std::string why = "write failed: " + ec.message();
                        self->Close(*s, why.c_str(), 4);
                      } else if (!s->out.empty()) {
                        self->StartWrite(s);
                      }
                      self->FlushDirty();
                    });
}

void DpHubCore::Close(HubSession& s, const char* why, int level) {
  if (s.closed) return;
  s.closed = true;
  DP_LOG(level, "dp hub: client \"%s\" (session %u, %s) %s", s.name.c_str(), s.id,
         s.peer.c_str(), why);
  boost::system::error_code ec;
  s.sock.close(ec);
  // A write being cancelled may still hold pieces of the queue; they go with the session.
  total_queued_ -= s.out.size();
  if (!s.write_busy) s.out.Clear();
  Unpark(s);
  s.reader.Reset();
  for (const std::string& m : s.methods) {
    auto it = subs_.find(m);
    if (it == subs_.end()) continue;
    auto& list = it->second;
    for (auto e = list.begin(); e != list.end();) {
      e = e->session == s.id ? list.erase(e) : e + 1;
    }
    if (list.empty()) subs_.erase(it);
  }
  s.methods.clear();
  // Only this client's own open requests are looked at.
  std::unordered_set<uint32_t> answering, asking;
  answering.swap(s.answering);
  asking.swap(s.asking);
  std::vector<Pending> lost;
  for (uint32_t key : answering) {
    auto it = pending_.find(key);
    if (it == pending_.end()) continue;
    lost.push_back(it->second);
    DropPending(it);
  }
  for (uint32_t key : asking) {
    auto it = pending_.find(key);
    if (it != pending_.end()) DropPending(it);
  }
  uint32_t id = s.id;
  silent_.erase(id);
  if (sessions_.erase(id)) --count_;
  for (const Pending& p : lost) Reply(p.from, p.from_seq, DP_ERR_PEER_LOST, nullptr, 0);
}

bool DpHubCore::ParkSender(const std::shared_ptr<HubSession>& s) {
  Clock::time_point now = Clock::now();
  std::vector<std::shared_ptr<HubSession>> filled;
  filled.swap(filled_);
  for (const std::shared_ptr<HubSession>& reader : filled) {
    // Readers that take nothing are not waited for: they end at kMaxQueued.
    if (reader->closed || reader->out.size() <= kLowWater ||
        (reader->progress != Clock::time_point() &&
         now - reader->progress > std::chrono::milliseconds(kStallMs))) {
      continue;
    }
    reader->parked.push_back(s);
    s->paused = true;
    ArmStallCheck();
    return true;
  }
  return false;
}

void DpHubCore::Unpark(HubSession& reader) {
  std::vector<std::weak_ptr<HubSession>> parked;
  parked.swap(reader.parked);
  auto self = shared_from_this();
  for (auto& w : parked) {
    std::shared_ptr<HubSession> s = w.lock();
    if (!s || s->closed || !s->paused) continue;
    s->paused = false;
    asio::post(io_, [self, s] {
      if (!s->closed && !s->paused) self->OnReadable(s, boost::system::error_code());
    });
  }
}

void DpHubCore::ArmStallCheck() {
  if (stall_armed_ || stopped_) return;
  stall_armed_ = true;
  auto self = shared_from_this();
  stall_.expires_after(std::chrono::milliseconds(kStallMs / 2));
  stall_.async_wait([self](const boost::system::error_code& ec) {
    self->stall_armed_ = false;
    if (ec || self->stopped_) return;
    Clock::time_point now = Clock::now();
    bool waiting = false;
    for (auto& entry : self->sessions_) {
      HubSession& r = *entry.second;
      if (r.parked.empty()) continue;
      if (r.progress != Clock::time_point() && now - r.progress >= std::chrono::milliseconds(kStallMs)) {
        self->Unpark(r);
      } else {
        waiting = true;
      }
    }
    if (waiting) self->ArmStallCheck();
  });
}

void DpHubCore::ArmSweep() {
  if (stopped_) return;
  auto self = shared_from_this();
  sweep_.expires_after(std::chrono::milliseconds(kSweepMs));
  sweep_.async_wait([self](const boost::system::error_code& ec) {
    if (ec || self->stopped_) return;
    self->Sweep();
    self->ArmSweep();
  });
}

// Requests whose callers have long given up are forgotten; a late answer is then dropped. Quiet
// connections give back the blocks kept for their writes.
void DpHubCore::Sweep() {
  for (auto& entry : sessions_) {
    HubSession& s = *entry.second;
    if (!s.write_busy && s.out.empty()) s.out.Clear();
  }
  if (total_queued_ == 0) pool_.Trim();
  Clock::time_point now = Clock::now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto next = std::next(it);
    if (it->second.deadline < now) DropPending(it);
    it = next;
  }
}

// ---- DpHub ---------------------------------------------------------------------------------

DpHub::DpHub(EventService::Ptr service) : service_(service) {
  if (!service_) service_ = EventService::CreateEventService(nullptr, "dp_hub");
  core_ = std::make_shared<DpHubCore>(service_->impl()->io());
}

DpHub::~DpHub() {
  std::shared_ptr<DpHubCore> core = core_;
  if (service_->IsCurrent()) {
    core->Shutdown();
  } else {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    asio::post(service_->impl()->io(), [core, done] {
      core->Shutdown();
      done->set_value();
    });
    if (f.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      DP_LOG(4, "dp hub: event service \"%s\" does not run; connections stay open until it does",
             service_->name().c_str());
    }
  }
}

bool DpHub::Start(const SocketAddress& address) {
  SocketAddress bound;
  if (!core_) return false;
  if (!core_->Listen(address, &bound)) return false;
  std::lock_guard<std::mutex> lock(bound_mu_);
  bound_ = bound;
  return true;
}

SocketAddress DpHub::address() const {
  std::lock_guard<std::mutex> lock(bound_mu_);
  return bound_;
}

size_t DpHub::client_count() const { return core_ ? core_->clients() : 0; }

}  // namespace qves
