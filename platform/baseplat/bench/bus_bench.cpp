// Message bus against raw loopback TCP and against an MQTT broker (mosquitto, started on a free
// loopback port with a temporary configuration), measured side by side in the same run.
//
// Goals: a request round trip through the hub at or below the broker's request/response round
// trip (and within 3x of two raw loopback round trips: the request crosses the hub, so it makes
// two TCP round trips); at least 200,000 notifications a second at 64 bytes and 150,000 at
// 4 KiB from one sender to one listener, and more than the broker at every size.
//   baseplat_bus_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <future>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#ifdef BUS_BENCH_MOSQUITTO
#include <mosquitto.h>
#endif

#include "qves/dp_client.h"
#include "qves/dp_hub.h"
#include "qves/event_service.h"
#include "sigslot/sigslot.h"

extern char** environ;

namespace {

using qves::DpClient;
using qves::DpHub;
using qves::DpMessage;
using qves::EventService;
using qves::SocketAddress;

constexpr size_t kSmall = 64;

bool IoAll(int fd, char* p, size_t n, bool write_side) {
  while (n) {
    ssize_t r = write_side ? ::send(fd, p, n, MSG_NOSIGNAL) : ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// Baseline: one 64-byte message to an echo thread and back over loopback TCP.
void BM_RawLoopbackRoundTrip(benchmark::State& state) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(lfd, 1) != 0 ||
      getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    state.SkipWithError("cannot listen");
    close(lfd);
    return;
  }
  std::thread echo([lfd] {
    int fd = accept(lfd, nullptr, nullptr);
    NoDelay(fd);
    char buf[kSmall];
    while (IoAll(fd, buf, sizeof(buf), false) && IoAll(fd, buf, sizeof(buf), true)) {
    }
    close(fd);
  });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  NoDelay(fd);
  char buf[kSmall] = {};
  for (auto _ : state) {
    if (!IoAll(fd, buf, sizeof(buf), true) || !IoAll(fd, buf, sizeof(buf), false)) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  close(fd);
  echo.join();
  close(lfd);
}
BENCHMARK(BM_RawLoopbackRoundTrip)->UseRealTime();

// A client on its own event service that answers requests with their body, or counts
// notifications.
class Endpoint : public sigslot::has_slots {
 public:
  Endpoint(const SocketAddress& hub, const std::string& name) {
    service_ = EventService::CreateEventService(nullptr, name);
    client_ = DpClient::CreateDpClient(service_, hub, name);
    // Connected on the service's thread, which also makes sure that thread runs its loop.
    std::promise<void> done;
    service_->PostTask([this, &done] {
      client_->SignalDpMessage.connect(this, &Endpoint::OnMessage);
      done.set_value();
    });
    done.get_future().wait();
  }
  ~Endpoint() override {
    client_->DestoryDpClient();
    client_.reset();
    service_.reset();
  }
  DpClient::Ptr client() { return client_; }
  std::atomic<uint64_t> received{0};

 private:
  void OnMessage(DpClient::Ptr c, DpMessage::Ptr m) {
    if (m->expects_response()) {
      m->SetReply(m->body());
      c->Response(m);
    }
    received.fetch_add(1, std::memory_order_relaxed);
  }
  EventService::Ptr service_;
  DpClient::Ptr client_;
};

void BM_BusRequestRoundTrip(benchmark::State& state) {
  DpHub hub;
  if (!hub.Start(SocketAddress("127.0.0.1", 0))) {
    state.SkipWithError("hub did not start");
    return;
  }
  Endpoint answerer(hub.address(), "bench_answer");
  Endpoint caller(hub.address(), "bench_call");
  answerer.client()->Listen("BENCH_REQ", 1);
  std::string body(kSmall, 'r'), reply;
  for (auto _ : state) {
    if (caller.client()->SendDpMessage("BENCH_REQ", 0, body.data(), body.size(), &reply, 1000) <= 0) {
      state.SkipWithError("request failed");
      break;
    }
  }
}
BENCHMARK(BM_BusRequestRoundTrip)->UseRealTime();

// Notifications of state.range(0) bytes from one sender to one listener.
void BM_BusNotifyThroughput(benchmark::State& state) {
  const uint64_t batch = 20000;
  DpHub hub;
  if (!hub.Start(SocketAddress("127.0.0.1", 0))) {
    state.SkipWithError("hub did not start");
    return;
  }
  Endpoint listener(hub.address(), "bench_listen");
  Endpoint sender(hub.address(), "bench_send");
  listener.client()->Listen("BENCH_NOTE", 0);
  std::string body(static_cast<size_t>(state.range(0)), 'n');
  uint64_t sent = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < batch; ++i) {
      while (sender.client()->SendDpMessage("BENCH_NOTE", static_cast<uint32_t>(i), body.data(),
                                            body.size()) <= 0) {
        std::this_thread::yield();
      }
    }
    sent += batch;
    while (listener.received.load(std::memory_order_relaxed) < sent) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}
// Two seconds each, so that the figure is the steady flow rather than the start.
BENCHMARK(BM_BusNotifyThroughput)->Arg(64)->Arg(4096)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

// A request from a newly connected client while `state.range(0)` requests of another client stay
// open: the hub's cost of a disconnect must not grow with the open requests of others.
void BM_BusConnectRequestWithOpenRequests(benchmark::State& state) {
  DpHub hub;
  if (!hub.Start(SocketAddress("127.0.0.1", 0))) {
    state.SkipWithError("hub did not start");
    return;
  }
  Endpoint answerer(hub.address(), "bench_answer");
  answerer.client()->Listen("BENCH_REQ", 1);
  // A silent answerer for the requests left open, and a caller that never waits for them.
  int port = hub.address().port();
  auto raw_connect = [port] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      close(fd);
      return -1;
    }
    NoDelay(fd);
    return fd;
  };
  auto frame = [](uint8_t type, uint8_t flags, const std::string& method, uint32_t seq,
                  const std::string& body) {
    std::string f(32, '\0');
    auto put32 = [&f](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put32(0, 0x44504231u);
    f[4] = 1;
    f[5] = 32;
    f[6] = static_cast<char>(type);
    f[7] = static_cast<char>(flags);
    f[8] = 0;
    f[9] = static_cast<char>(method.size());
    put32(12, seq);
    put32(24, 86400000u);
    put32(28, static_cast<uint32_t>(body.size()));
    return f + method + body;
  };
  int silent = raw_connect();
  int holder = raw_connect();
  std::string setup = frame(1, 0, "silent", 0, "") + frame(3, 1, "BENCH_OPEN", 1, "");
  IoAll(silent, &setup[0], setup.size(), true);
  char ack[64];
  IoAll(silent, ack, sizeof(ack), false);  // welcome and acknowledgement
  std::string open = frame(1, 0, "holder", 0, "");
  for (int64_t i = 0; i < state.range(0); ++i) {
    open += frame(7, 0, "BENCH_OPEN", static_cast<uint32_t>(i + 1), "");
  }
  IoAll(holder, &open[0], open.size(), true);
  std::string req = frame(1, 0, "once", 0, "") + frame(7, 0, "BENCH_REQ", 1, std::string(kSmall, 'r'));
  for (auto _ : state) {
    int fd = raw_connect();
    char reply[32 + 32 + kSmall];
    if (fd < 0 || !IoAll(fd, &req[0], req.size(), true) || !IoAll(fd, reply, sizeof(reply), false)) {
      state.SkipWithError("request failed");
      if (fd >= 0) close(fd);
      break;
    }
    close(fd);
  }
  close(holder);
  close(silent);
}
BENCHMARK(BM_BusConnectRequestWithOpenRequests)->Arg(0)->Arg(300000)->UseRealTime();

#ifdef BUS_BENCH_MOSQUITTO
// An MQTT broker of its own on a free loopback port, stopped at the end.
class Broker {
 public:
  Broker() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    close(fd);
    char dir[] = "/tmp/bus_bench_mqtt_XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    conf_ = dir_ + "/mosquitto.conf";
    std::ofstream(conf_) << "listener " << port_ << " 127.0.0.1\n"
                         << "allow_anonymous true\npersistence false\n"
                         << "max_queued_messages 0\nlog_dest none\n";
    std::string exe = "/usr/sbin/mosquitto";
    std::vector<char*> argv = {&exe[0], const_cast<char*>("-c"), &conf_[0], nullptr};
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; pid_ > 0 && i < 200 && !ready_; ++i) {
      int c = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in b = a;
      b.sin_port = htons(static_cast<uint16_t>(port_));
      ready_ = connect(c, reinterpret_cast<sockaddr*>(&b), sizeof(b)) == 0;
      close(c);
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Broker() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!conf_.empty()) unlink(conf_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  bool ready() const { return ready_; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
  std::string dir_, conf_;
};

// One MQTT client with its network thread; counts messages, or answers them on `answer_to`.
class MqttPeer {
 public:
  MqttPeer(int port, const char* id, const char* topic, const char* answer_to = nullptr)
      : answer_to_(answer_to) {
    m_ = mosquitto_new(id, true, this);
    mosquitto_message_callback_set(m_, &MqttPeer::OnMessage);
    ok_ = mosquitto_connect(m_, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS &&
          (!topic || mosquitto_subscribe(m_, nullptr, topic, 0) == MOSQ_ERR_SUCCESS) &&
          mosquitto_loop_start(m_) == MOSQ_ERR_SUCCESS;
  }
  ~MqttPeer() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
  }
  bool ok() const { return ok_; }
  bool Publish(const char* topic, const std::string& body) {
    return mosquitto_publish(m_, nullptr, topic, static_cast<int>(body.size()), body.data(), 0,
                             false) == MOSQ_ERR_SUCCESS;
  }
  // Waits for the next message (answers of a request/response exchange).
  bool WaitOne(uint64_t before, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return received > before; });
  }
  std::atomic<uint64_t> received{0};

 private:
  static void OnMessage(mosquitto* m, void* self, const mosquitto_message* msg) {
    MqttPeer* p = static_cast<MqttPeer*>(self);
    if (p->answer_to_) {
      mosquitto_publish(m, nullptr, p->answer_to_, msg->payloadlen, msg->payload, 0, false);
    }
    std::lock_guard<std::mutex> lock(p->mu_);
    p->received.fetch_add(1, std::memory_order_relaxed);
    p->cv_.notify_one();
  }
  mosquitto* m_;
  const char* answer_to_;
  bool ok_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
};

void BM_MqttRequestRoundTrip(benchmark::State& state) {
  Broker broker;
  if (!broker.ready()) {
    state.SkipWithError("mosquitto did not start");
    return;
  }
  MqttPeer answerer(broker.port(), "bench_answer", "bench/req", "bench/resp");
  MqttPeer caller(broker.port(), "bench_call", "bench/resp");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // subscriptions settle
  std::string body(kSmall, 'r');
  if (!answerer.ok() || !caller.ok()) {
    state.SkipWithError("mqtt clients did not connect");
    return;
  }
  for (auto _ : state) {
    uint64_t before = caller.received.load();
    if (!caller.Publish("bench/req", body) || !caller.WaitOne(before, 1000)) {
      state.SkipWithError("request failed");
      break;
    }
  }
}
BENCHMARK(BM_MqttRequestRoundTrip)->UseRealTime();

void BM_MqttNotifyThroughput(benchmark::State& state) {
  const uint64_t batch = 20000;
  Broker broker;
  if (!broker.ready()) {
    state.SkipWithError("mosquitto did not start");
    return;
  }
  MqttPeer listener(broker.port(), "bench_listen", "bench/note");
  MqttPeer sender(broker.port(), "bench_send", nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!listener.ok() || !sender.ok()) {
    state.SkipWithError("mqtt clients did not connect");
    return;
  }
  std::string body(static_cast<size_t>(state.range(0)), 'n');
  uint64_t sent = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < batch; ++i) sender.Publish("bench/note", body);
    sent += batch;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listener.received.load(std::memory_order_relaxed) < sent) {
      if (std::chrono::steady_clock::now() > end) {
        state.SkipWithError("mqtt notifications lost");
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_MqttNotifyThroughput)->Arg(64)->Arg(4096)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif  // BUS_BENCH_MOSQUITTO

// Prints the usual table, then the figures against their baselines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      std::string name = r.benchmark_name();
      ns_[name] = r.GetAdjustedRealTime() * Scale(r.time_unit);
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rate_[name] = it->second;
    }
  }
  void Summary() const {
    auto raw = ns_.find("BM_RawLoopbackRoundTrip/real_time");
    auto bus = ns_.find("BM_BusRequestRoundTrip/real_time");
    auto mqtt = ns_.find("BM_MqttRequestRoundTrip/real_time");
    std::printf("\n");
    if (raw != ns_.end() && bus != ns_.end()) {
      double ratio = bus->second / (2 * raw->second);
      std::printf("bus request round trip %.1f us; raw loopback round trip %.1f us; "
                  "bus / (2 x raw) = %.2f (goal <= 3) %s\n",
                  bus->second / 1000, raw->second / 1000, ratio, ratio <= 3 ? "ok" : "MISSED");
    }
    if (mqtt != ns_.end() && bus != ns_.end()) {
      double ratio = bus->second / mqtt->second;
      std::printf("bus request round trip %.1f us; mosquitto request/response %.1f us; "
                  "bus / mosquitto = %.2f (goal <= 1) %s\n",
                  bus->second / 1000, mqtt->second / 1000, ratio, ratio <= 1 ? "ok" : "MISSED");
    }
    for (int size : {64, 4096}) {
      auto note = Rate("BM_BusNotifyThroughput/" + std::to_string(size) + "/");
      auto mq = Rate("BM_MqttNotifyThroughput/" + std::to_string(size) + "/");
      if (note == rate_.end()) continue;
      double goal = size == 64 ? 200000 : 150000;
      std::printf("notifications at %d B: bus %.0f/s (goal >= %.0f) %s", size, note->second, goal,
                  note->second >= goal ? "ok" : "MISSED");
      if (mq != rate_.end()) {
        std::printf("; mosquitto %.0f/s; bus / mosquitto = %.2f %s", mq->second,
                    note->second / mq->second, note->second > mq->second ? "ok" : "MISSED");
      }
      std::printf("\n");
    }
  }

 private:
  // The rate of the run whose name starts with `prefix` (the name goes on with its options).
  std::map<std::string, double>::const_iterator Rate(const std::string& prefix) const {
    auto it = rate_.lower_bound(prefix);
    return it != rate_.end() && it->first.compare(0, prefix.size(), prefix) == 0 ? it : rate_.end();
  }
  static double Scale(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1;
  }
  std::map<std::string, double> ns_;
  std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
