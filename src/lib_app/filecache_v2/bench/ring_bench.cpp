// Throughput of the shared-memory rings against memcpy of the same bytes,
// measured in the same run.  After the usual table the program prints, per
// record size, each ring's bandwidth as a fraction of memcpy's.
//
// A push copies a record into the ring and a read copies it out again, so the
// push+read rows are set against two memcpys of the record (into and out of a
// buffer as large as the ring), the push-only rows against one.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "shmc/shm_queue.h"
#include "shmc/shm_sync_buf.h"

namespace {

constexpr size_t kRingBytes = 8u << 20;
const char* const kSyncName = "0x7C000001";
const char* const kQueueName = "0x7C000002";

std::vector<char>& Source(size_t len) {
  static std::map<size_t, std::vector<char>> bufs;
  auto& v = bufs[len];
  if (v.size() != len) {
    v.resize(len);
    for (size_t i = 0; i < len; ++i) v[i] = static_cast<char>(i * 31);
  }
  return v;
}

// One memcpy of the record into a ring-sized buffer, at a moving offset.
void BM_Memcpy(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto& src = Source(len);
  std::vector<char> area(kRingBytes);
  size_t off = 0;
  for (auto _ : state) {
    if (off + len > area.size()) off = 0;
    memcpy(area.data() + off, src.data(), len);
    benchmark::ClobberMemory();
    off += len;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
}

// Copy in and copy out, as a push followed by a read does.
void BM_MemcpyInOut(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto& src = Source(len);
  std::vector<char> area(kRingBytes), dst(len);
  size_t off = 0;
  for (auto _ : state) {
    if (off + len > area.size()) off = 0;
    memcpy(area.data() + off, src.data(), len);
    benchmark::ClobberMemory();
    memcpy(dst.data(), area.data() + off, len);
    benchmark::DoNotOptimize(dst.data());
    off += len;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
}

void BM_SyncBufPush(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto& src = Source(len);
  shmc::RemoveSegment(kSyncName);
  shmc::ShmSyncBuf ring;
  if (!ring.InitForWrite(kSyncName, kRingBytes)) {
    state.SkipWithError("cannot create the ring");
    return;
  }
  shmc::SyncStamp ts;
  for (auto _ : state) {
    ++ts.usec;
    if (!ring.Push(src.data(), len, ts)) state.SkipWithError("push failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
  shmc::RemoveSegment(kSyncName);
}

void BM_SyncBufPushRead(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto& src = Source(len);
  std::vector<char> dst(len);
  shmc::RemoveSegment(kSyncName);
  shmc::ShmSyncBuf ring, reader;
  if (!ring.InitForWrite(kSyncName, kRingBytes) || !reader.InitForRead(kSyncName)) {
    state.SkipWithError("cannot create the ring");
    return;
  }
  shmc::SyncStamp ts;
  for (auto _ : state) {
    ++ts.usec;
    const uint64_t seq = ring.next_seq();
    ring.Push(src.data(), len, ts);
    shmc::SyncIter it;
    shmc::SyncMeta meta;
    size_t n = dst.size();
    if (!reader.FindBySeq(seq, &it) || reader.Read(it, &meta, dst.data(), &n) != 1 || n != len) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
  shmc::RemoveSegment(kSyncName);
}

void BM_QueuePushPop(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto& src = Source(len);
  std::vector<char> dst(len);
  shmc::RemoveSegment(kQueueName);
  shmc::ShmQueue writer, reader;
  if (!writer.InitForWrite(kQueueName, kRingBytes) || !reader.InitForRead(kQueueName)) {
    state.SkipWithError("cannot create the queue");
    return;
  }
  for (auto _ : state) {
    writer.Push(src.data(), len);
    if (reader.Pop(dst.data(), dst.size()) != static_cast<int>(len)) state.SkipWithError("pop failed");
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
  shmc::RemoveSegment(kQueueName);
}

BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(256 * 1024);
BENCHMARK(BM_MemcpyInOut)->Arg(4096)->Arg(256 * 1024);
BENCHMARK(BM_SyncBufPush)->Arg(4096)->Arg(256 * 1024);
BENCHMARK(BM_SyncBufPushRead)->Arg(4096)->Arg(256 * 1024);
BENCHMARK(BM_QueuePushPop)->Arg(4096)->Arg(256 * 1024);

// Keeps each run's bandwidth so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) bw_[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    printf("\nBandwidth as a fraction of memcpy (same run):\n");
    for (const char* size : {"4096", "262144"}) {
      double one = Get("BM_Memcpy/", size), two = Get("BM_MemcpyInOut/", size);
      printf("  %6s-byte records: push %.2f of memcpy; push+read %.2f and queue push+pop %.2f of memcpy in+out\n",
             size, Ratio(Get("BM_SyncBufPush/", size), one), Ratio(Get("BM_SyncBufPushRead/", size), two),
             Ratio(Get("BM_QueuePushPop/", size), two));
    }
  }

 private:
  double Get(const char* name, const char* size) const {
    auto it = bw_.find(std::string(name) + size);
    return it == bw_.end() ? 0 : it->second;
  }
  static double Ratio(double a, double b) { return b > 0 ? a / b : 0; }
  std::map<std::string, double> bw_;
};

}  // namespace

int main(int argc, char** argv) {
  // Own IPC namespace when allowed, so the fixed keys above never meet
  // anybody else's segments.
  if (unshare(CLONE_NEWIPC) != 0) perror("unshare(CLONE_NEWIPC), using the host namespace");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
