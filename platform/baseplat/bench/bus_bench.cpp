// Message bus against raw loopback TCP, measured in the same run.
//
// Goals: a request round trip through the hub within 3x of two raw loopback round trips (the
// request crosses the hub, so it makes two TCP round trips), and at least 100,000 small
// notifications a second from one sender to one listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "qves/dp_client.h"
#include "qves/dp_hub.h"
#include "qves/event_service.h"
#include "sigslot/sigslot.h"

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
  std::string body(kSmall / 2, 'n');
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
BENCHMARK(BM_BusNotifyThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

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
    auto note = rate_.find("BM_BusNotifyThroughput/real_time");
    std::printf("\n");
    if (raw != ns_.end() && bus != ns_.end()) {
      double ratio = bus->second / (2 * raw->second);
      std::printf("bus request round trip %.1f us; raw loopback round trip %.1f us; "
                  "bus / (2 x raw) = %.2f (goal <= 3) %s\n",
                  bus->second / 1000, raw->second / 1000, ratio, ratio <= 3 ? "ok" : "MISSED");
    }
    if (note != rate_.end()) {
      std::printf("notifications: %.0f per second (goal >= 100000) %s\n", note->second,
                  note->second >= 100000 ? "ok" : "MISSED");
    }
  }

 private:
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
