// Store client: a blocking request/answer exchange over one kept TCP connection, driven by a
// private I/O context so that every step has a deadline.
#include <chrono>
#include <mutex>
#include <vector>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "cache/kvdb.h"
#include "kvdb_log.h"
#include "kvdb_protocol.h"

namespace cache {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr int kDefaultTimeoutMs = 3000;
// An answer longer than this is taken for a broken stream.
constexpr uint32_t kMaxAnswer = 64u * 1024 * 1024;

typedef std::chrono::steady_clock Clock;

enum class Xfer { kOk, kTimeout, kFailed };

// Byte count of a completion handler's arguments, when it has one.
inline void StoreCount(size_t*) {}
inline void StoreCount(size_t* out, size_t n) { *out = n; }

}  // namespace

class KvdbClient::Impl {
 public:
  Impl(const std::string& store, const qves::SocketAddress& address)
      : store_(store),
        address_(address),
        sock_(io_),
        reader_(kvproto::FrameReader::kAnswers, kMaxAnswer) {}

  // One request. Returns true when the server answered (`status` then holds its status and
  // `payload` its data or error text); false when no answer came (`payload` says why).
  bool Call(uint8_t op, const std::string& key, const char* data, size_t size, uint8_t* status,
            std::string* payload);

  void Fail(const char* op, const std::string& key, const std::string& why, bool log) {
    last_error_ = why;
    if (log)
      KVDB_LOG(3, "store %s %s \"%s\" at %s: %s", store_.c_str(), op,
               kvproto::Printable(key).c_str(), address_.ToString().c_str(), why.c_str());
  }

  std::string store_;
  qves::SocketAddress address_;
  mutable std::mutex mu_;  // one call at a time; guards everything below
  asio::io_context io_;
  tcp::socket sock_;
  kvproto::FrameReader reader_;  // answers of the kept connection
  bool connected_ = false;
  uint32_t seq_ = 0;
  int timeout_ms_ = kDefaultTimeoutMs;
  std::string last_error_;

 private:
  // Runs the I/O context until the operation started by `start` completes or the deadline
  // passes; on time-out the socket is closed and the aborted handler drained.
  template <class StartFn>
  Xfer RunUntil(Clock::time_point deadline, StartFn start, boost::system::error_code* ec,
                size_t* bytes = nullptr) {
    bool done = false;
    start([&done, ec, bytes](const boost::system::error_code& e, auto&&... rest) {
      *ec = e;
      done = true;
      if (bytes) StoreCount(bytes, rest...);
    });
    io_.restart();
    if (Clock::now() < deadline) io_.run_until(deadline);
    if (!done) {
      Disconnect();
      io_.restart();
      io_.run();
      return Xfer::kTimeout;
    }
    return *ec ? Xfer::kFailed : Xfer::kOk;
  }

  Xfer Connect(Clock::time_point deadline, std::string* why);
  Xfer Exchange(Clock::time_point deadline, uint8_t op, const std::string& key, const char* data,
                size_t size, uint8_t* status, std::string* payload, std::string* why);
  void Disconnect() {
    boost::system::error_code ec;
    sock_.close(ec);
    connected_ = false;
    reader_ = kvproto::FrameReader(kvproto::FrameReader::kAnswers, kMaxAnswer);
  }
};

Xfer KvdbClient::Impl::Connect(Clock::time_point deadline, std::string* why) {
  qves::SocketAddress target = address_;
  if (target.family() == AF_UNSPEC && !target.ResolveIP()) {
    *why = "cannot resolve " + address_.ToString();
    return Xfer::kFailed;
  }
  boost::system::error_code ec;
  asio::ip::address ip = asio::ip::make_address(target.ipaddr(), ec);
  if (ec) {
    *why = "bad address " + address_.ToString();
    return Xfer::kFailed;
  }
  tcp::endpoint ep(ip, static_cast<unsigned short>(target.port()));
  Disconnect();
  Xfer r = RunUntil(deadline, [&](auto handler) { sock_.async_connect(ep, handler); }, &ec);
  if (r == Xfer::kOk) {
    sock_.set_option(tcp::no_delay(true), ec);
    connected_ = true;
    return r;
  }
  *why = r == Xfer::kTimeout ? "connect timed out" : "connect: " + ec.message();
  Disconnect();
  return r;
}

Xfer KvdbClient::Impl::Exchange(Clock::time_point deadline, uint8_t op,
                                                  const std::string& key, const char* data,
                                                  size_t size, uint8_t* status,
                                                  std::string* payload, std::string* why) {
  kvproto::RequestHeader req;
  req.op = op;
  req.seq = ++seq_;
  req.store_len = static_cast<uint8_t>(store_.size());
  req.key_len = static_cast<uint16_t>(key.size());
  req.value_len = static_cast<uint32_t>(size);
  uint8_t hdr[kvproto::kHeaderSize];
  kvproto::EncodeRequest(req, hdr);
  std::vector<asio::const_buffer> out = {asio::buffer(hdr), asio::buffer(store_), asio::buffer(key),
                                         asio::buffer(data, size)};
  boost::system::error_code ec;
  Xfer r = RunUntil(deadline, [&](auto handler) { asio::async_write(sock_, out, handler); }, &ec);
  if (r != Xfer::kOk) {
    *why = r == Xfer::kTimeout ? "send timed out" : "send: " + ec.message();
    return r;
  }
  // The answer is gathered as it arrives: its announced length alone allocates nothing.
  kvproto::Frame f;
  for (;;) {
    kvproto::Parse p = reader_.Next(&f);
    if (p == kvproto::Parse::kFrame) break;
    if (p != kvproto::Parse::kNeedMore) {
      *why = std::string("malformed answer (") + kvproto::ParseText(p) + ")";
      return Xfer::kFailed;
    }
    size_t room = 0, got = 0;
    char* dst = reader_.Prepare(&room);
    r = RunUntil(deadline,
                 [&](auto handler) { sock_.async_read_some(asio::buffer(dst, room), handler); },
                 &ec, &got);
    if (r != Xfer::kOk) {
      *why = r == Xfer::kTimeout ? "no answer in time"
                                 : (ec == asio::error::eof ? "connection closed by the server"
                                                           : "receive: " + ec.message());
      return r;
    }
    reader_.Commit(got);
  }
  const kvproto::AnswerHeader& ans = f.ans;
  if (ans.seq != req.seq || ans.op != op) {
    *why = "malformed answer";
    return Xfer::kFailed;
  }
  std::string body(f.body, f.body_size);
  *status = ans.status;
  payload->swap(body);
  return Xfer::kOk;
}

bool KvdbClient::Impl::Call(uint8_t op, const std::string& key, const char* data, size_t size,
                            uint8_t* status, std::string* payload) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  std::string why;
  // A kept connection may have died with a server restart; that shows only when it is used,
  // so such a failure earns one more try on a fresh connection. Every request is idempotent.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool fresh = !connected_;
    if (fresh) {
      Xfer c = Connect(deadline, &why);
      if (c != Xfer::kOk) break;
    }
    Xfer r = Exchange(deadline, op, key, data, size, status, payload, &why);
    if (r == Xfer::kOk) return true;
    Disconnect();
    if (r == Xfer::kTimeout || fresh) break;
  }
  *payload = why;
  return false;
}

// ---- KvdbClient --------------------------------------------------------------------------

KvdbClient::KvdbClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KvdbClient::~KvdbClient() = default;

KvdbClient::Ptr KvdbClient::CreateKvdbNetClient(const std::string& store,
                                                const qves::SocketAddress& address) {
  if (!KvdbIsValidStoreName(store)) {
    KVDB_LOG(3, "bad store name for a store client");
    return Ptr();
  }
  if (address.IsNil() || address.port() <= 0) {
    KVDB_LOG(3, "store client of %s without a server address", store.c_str());
    return Ptr();
  }
  return Ptr(new KvdbClient(std::unique_ptr<Impl>(new Impl(store, address))));
}

KvdbClient::Ptr KvdbClient::CreateKvdbClient(const std::string& store) {
  return CreateKvdbNetClient(store, qves::SocketAddress("127.0.0.1", kKvdbDefaultPort));
}

const std::string& KvdbClient::store() const { return impl_->store_; }
const qves::SocketAddress& KvdbClient::address() const { return impl_->address_; }

void KvdbClient::SetTimeout(int ms) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->timeout_ms_ = ms > 0 ? ms : kDefaultTimeoutMs;
}

int KvdbClient::timeout() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->timeout_ms_;
}

std::string KvdbClient::LastError() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->last_error_;
}

namespace {

// The answer of a keyed request; `value` receives the payload of a success.
bool Finish(KvdbClient::Impl* impl, uint8_t op, const std::string& key, bool answered,
            uint8_t status, std::string* payload) {
  if (!answered) {
    impl->Fail(kvproto::OpName(op), key, *payload, true);
    return false;
  }
  if (status != kvproto::kOk) {
    std::string why = kvproto::StatusText(status);
    if (!payload->empty() && *payload != why) why += ": " + *payload;
    // A missing key is an everyday answer (the caller then writes its default).
    impl->Fail(kvproto::OpName(op), key, why, status != kvproto::kNotFound);
    return false;
  }
  impl->last_error_.clear();
  return true;
}

}  // namespace

bool KvdbClient::Get(const std::string& key, std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  if (!KvdbIsValidKey(key)) {
    impl_->Fail("get", key, "bad key", true);
    return false;
  }
  uint8_t status = 0;
  std::string payload;
  bool answered = impl_->Call(kvproto::kOpGet, key, nullptr, 0, &status, &payload);
  if (!Finish(impl_.get(), kvproto::kOpGet, key, answered, status, &payload)) return false;
  value.swap(payload);
  return true;
}

bool KvdbClient::Set(const std::string& key, const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  if (!KvdbIsValidKey(key)) {
    impl_->Fail("set", key, "bad key", true);
    return false;
  }
  if (size > kKvdbMaxValueSize || (data == nullptr && size > 0)) {
    impl_->Fail("set", key,
                size > kKvdbMaxValueSize ? "value of " + std::to_string(size) + " bytes is too large"
                                         : "no data",
                true);
    return false;
  }
  uint8_t status = 0;
  std::string payload;
  bool answered = impl_->Call(kvproto::kOpSet, key, data, size, &status, &payload);
  return Finish(impl_.get(), kvproto::kOpSet, key, answered, status, &payload);
}

bool KvdbClient::DeleteKey(const char* key, size_t key_length) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  std::string k = key ? std::string(key, key_length) : std::string();
  if (!KvdbIsValidKey(k)) {
    impl_->Fail("delete", k, "bad key", true);
    return false;
  }
  uint8_t status = 0;
  std::string payload;
  bool answered = impl_->Call(kvproto::kOpDelete, k, nullptr, 0, &status, &payload);
  return Finish(impl_.get(), kvproto::kOpDelete, k, answered, status, &payload);
}

bool KvdbClient::ListKeys(std::vector<std::string>& keys) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  uint8_t status = 0;
  std::string payload;
  bool answered = impl_->Call(kvproto::kOpList, std::string(), nullptr, 0, &status, &payload);
  if (!Finish(impl_.get(), kvproto::kOpList, "", answered, status, &payload)) return false;
  keys.clear();
  size_t pos = 0;
  while (pos < payload.size()) {
    size_t end = payload.find('\0', pos);
    if (end == std::string::npos) end = payload.size();
    keys.push_back(payload.substr(pos, end - pos));
    pos = end + 1;
  }
  return true;
}

bool KvdbClient::BackupDatabase() {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  uint8_t status = 0;
  std::string payload;
  bool answered = impl_->Call(kvproto::kOpBackup, std::string(), nullptr, 0, &status, &payload);
  return Finish(impl_.get(), kvproto::kOpBackup, "", answered, status, &payload);
}

bool KvdbClient::ResetDatabase() {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  uint8_t status = 0;
  std::string payload;
  bool answered = impl_->Call(kvproto::kOpReset, std::string(), nullptr, 0, &status, &payload);
  return Finish(impl_.get(), kvproto::kOpReset, "", answered, status, &payload);
}

}  // namespace cache
