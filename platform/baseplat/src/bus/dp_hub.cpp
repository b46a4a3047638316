#include "qves/dp_hub.h"

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <unordered_map>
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
// How long the hub keeps a request open beyond the caller's own time-out.
constexpr int kPendingGraceMs = 2000;
constexpr int kDefaultTimeoutMs = 5000;
constexpr int kSweepMs = 1000;

typedef std::chrono::steady_clock Clock;

}  // namespace

struct HubSession : std::enable_shared_from_this<HubSession> {
  explicit HubSession(asio::io_context& io) : sock(io) {}
  tcp::socket sock;
  uint32_t id = 0;
  std::string name;
  std::string peer;
  bool hello = false;
  bool closed = false;
  bool dirty = false;
  bool overflow = false;
  bool write_busy = false;
  dpwire::FrameReader reader;
  std::string out;
  std::set<std::string> methods;

  const char* label() const { return name.empty() ? peer.c_str() : name.c_str(); }
};

class DpHubCore : public std::enable_shared_from_this<DpHubCore> {
 public:
  explicit DpHubCore(asio::io_context& io) : io_(io), acceptor_(io), sweep_(io), retry_(io) {}

  bool Listen(const SocketAddress& wanted, SocketAddress* bound);
  void Shutdown();
  size_t clients() const { return count_.load(); }

 private:
  struct Sub {
    uint32_t session;
    bool answer;
  };
  struct Pending {
    uint32_t from;
    uint32_t from_seq;
    uint32_t answerer;
    Clock::time_point deadline;
  };

  void Accept();
  void Read(const std::shared_ptr<HubSession>& s);
  void OnRead(const std::shared_ptr<HubSession>& s, const boost::system::error_code& ec, size_t n);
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
  void ArmSweep();
  void Sweep();

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  asio::steady_timer sweep_;
  asio::steady_timer retry_;
  std::unordered_map<uint32_t, std::shared_ptr<HubSession>> sessions_;
  std::unordered_map<std::string, std::vector<Sub>> subs_;
  std::unordered_map<uint32_t, Pending> pending_;
  std::vector<std::shared_ptr<HubSession>> dirty_;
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
  tcp::endpoint local = acceptor_.local_endpoint(ec);
  *bound = SocketAddress(local.address().to_string(), local.port());
  DP_LOG(6, "dp hub listening on %s", bound->ToString().c_str());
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
  for (auto& entry : sessions_) {
    entry.second->closed = true;
    entry.second->sock.close(ec);
  }
  count_ = 0;
  sessions_.clear();
  subs_.clear();
  pending_.clear();
  dirty_.clear();
}

void DpHubCore::Accept() {
  if (stopped_) return;
  auto self = shared_from_this();
  acceptor_.async_accept([self](const boost::system::error_code& ec, tcp::socket sock) {
    if (self->stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors and the like: pause instead of spinning.
      DP_LOG(3, "dp hub: accept failed: %s", ec.message().c_str());
      self->retry_.expires_after(std::chrono::milliseconds(100));
      self->retry_.async_wait([self](const boost::system::error_code& e) {
        if (!e) self->Accept();
      });
      return;
    }
    auto s = std::make_shared<HubSession>(self->io_);
    s->sock = std::move(sock);
    boost::system::error_code e;
    s->sock.set_option(tcp::no_delay(true), e);
    tcp::endpoint remote = s->sock.remote_endpoint(e);
    s->peer = e ? std::string("?") : remote.address().to_string() + ":" + std::to_string(remote.port());
    do {
      s->id = ++self->next_session_;
    } while (s->id == 0 || self->sessions_.count(s->id));
    self->sessions_[s->id] = s;
    ++self->count_;
    self->Read(s);
    self->Accept();
  });
}

void DpHubCore::Read(const std::shared_ptr<HubSession>& s) {
  size_t room = 0;
  char* p = s->reader.Prepare(&room);
  auto self = shared_from_this();
  s->sock.async_read_some(asio::buffer(p, room),
                          [self, s](const boost::system::error_code& ec, size_t n) {
                            self->OnRead(s, ec, n);
                          });
}

void DpHubCore::OnRead(const std::shared_ptr<HubSession>& s, const boost::system::error_code& ec,
                       size_t n) {
  if (stopped_ || s->closed) return;
  if (ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset) {
      Close(*s, "disconnected", 6);
    } else {
      std::string why = "read failed: " + ec.message();
      Close(*s, why.c_str(), 4);
    }
    FlushDirty();
    return;
  }
  s->reader.Commit(n);
  for (;;) {
    Frame f;
    Parse r = s->reader.Next(&f);
    if (r == Parse::kNeedMore) break;
    const char* why = nullptr;
    if (r != Parse::kFrame) {
      why = dpwire::ParseText(r);
    } else if (Handle(*s, f, &why)) {
      if (s->closed) break;
      continue;
    }
    DP_LOG(3, "dp hub refused a frame from %s (session %u): %s; connection dropped", s->label(),
           s->id, why);
    Close(*s, "refused", 4);
    break;
  }
  FlushDirty();
  if (!s->closed) Read(s);
}

bool DpHubCore::Handle(HubSession& s, const Frame& f, const char** why) {
  const Header& h = f.h;
  if (!s.hello) {
    if (h.type != dpwire::kHello) {
      *why = "first frame is not a greeting";
      return false;
    }
    s.hello = true;
    s.name.assign(f.method, h.method_len);
    Header w;
    w.type = dpwire::kWelcome;
    w.session = s.id;
    Send(s, w, nullptr, 0, nullptr, 0);
    DP_LOG(6, "dp hub: client \"%s\" connected from %s (session %u)", s.name.c_str(),
           s.peer.c_str(), s.id);
    return true;
  }
  switch (h.type) {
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
          list.push_back(Sub{s.id, answer});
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
  auto it = subs_.find(std::string(f.method, f.h.method_len));
  if (it == subs_.end()) return;
  Header d;
  d.type = dpwire::kDeliver;
  d.msg_id = f.h.msg_id;
  d.session = s.id;
  for (const Sub& sub : it->second) {
    auto target = sessions_.find(sub.session);
    if (target == sessions_.end()) continue;
    Send(*target->second, d, f.method, f.h.method_len, f.body, f.h.body_len);
  }
}

void DpHubCore::HandleRequest(HubSession& s, const Frame& f) {
  std::string method(f.method, f.h.method_len);
  auto it = subs_.find(method);
  uint32_t answerer = 0;
  if (it != subs_.end()) {
    for (const Sub& sub : it->second) {
      if (sub.answer && sessions_.count(sub.session)) {
        answerer = sub.session;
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
      auto target = sessions_.find(sub.session);
      if (target == sessions_.end()) continue;
      d.flags = dpwire::kFlagRequest;
      d.seq = 0;
      if (sub.session == answerer) {
        uint32_t key;
        do {
          key = ++next_key_;
        } while (key == 0 || pending_.count(key));
        int ms = f.h.timeout_ms ? static_cast<int>(std::min<uint32_t>(f.h.timeout_ms, 86400000u))
                                : kDefaultTimeoutMs;
        pending_[key] = Pending{s.id, f.h.seq, answerer,
                                Clock::now() + std::chrono::milliseconds(ms + kPendingGraceMs)};
        d.flags |= dpwire::kFlagAnswerer;
        d.seq = key;
      }
      Send(*target->second, d, f.method, f.h.method_len, f.body, f.h.body_len);
    }
  }
  if (!answerer) {
    DP_LOG(7, "dp hub: nobody answers %s (from %s)", method.c_str(), s.label());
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
  pending_.erase(it);
  Reply(p.from, p.from_seq, DP_OK, f.body, f.h.body_len);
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
  dpwire::AppendFrame(&s.out, h, method, mlen, body, blen);
  // Closing here would change the tables being walked; FlushDirty does it.
  if (s.out.size() > kMaxQueued) s.overflow = true;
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
}

void DpHubCore::StartWrite(const std::shared_ptr<HubSession>& s) {
  if (s->out.empty() || s->closed) return;
  auto buf = std::make_shared<std::string>();
  buf->swap(s->out);
  s->write_busy = true;
  auto self = shared_from_this();
  asio::async_write(s->sock, asio::buffer(*buf),
                    [self, s, buf](const boost::system::error_code& ec, size_t) {
                      s->write_busy = false;
                      if (self->stopped_ || s->closed) return;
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
  s.out.clear();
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
  std::vector<Pending> lost;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.answerer == s.id) lost.push_back(it->second);
    if (it->second.answerer == s.id || it->second.from == s.id) {
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  uint32_t id = s.id;
  if (sessions_.erase(id)) --count_;
  for (const Pending& p : lost) Reply(p.from, p.from_seq, DP_ERR_PEER_LOST, nullptr, 0);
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

// Requests whose callers have long given up are forgotten; a late answer is then dropped.
void DpHubCore::Sweep() {
  Clock::time_point now = Clock::now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->second.deadline < now ? pending_.erase(it) : std::next(it);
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
