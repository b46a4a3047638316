// Throughput of the shared-memory rings against memcpy of the same bytes,
// measured in the same run.  After the usual table the program prints, per
// record size, each ring's bandwidth as a fraction of memcpy's (medians of 5
// interleaved repetitions unless told otherwise on the command line).
//
// A push copies a record into the ring and a read copies it out again, so the
// push+read rows are set against two memcpys of the record (into and out of an
// area laid out as the ring's data area), the push-only rows against one.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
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

// A stand-in for the ring's data area: the same page offset (after the head
// and the index) and the same record positions, so that the baseline's
// memcpys run at the source/destination offsets the ring's own copies see.
// (memcpy's speed depends much on those offsets.)
class RingLikeArea {
 public:
  RingLikeArea() {
    const size_t seg = shmc::ShmSyncBuf::SegmentSizeFor(kRingBytes);
    size_ = seg;
    base_ = static_cast<char*>(mmap(nullptr, seg, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    memset(base_, 0, seg);
    d_ = (kRingBytes + 7) & ~size_t(7);
    data_ = base_ + (seg - d_);  // head and index come first
  }
  ~RingLikeArea() { munmap(base_, size_); }
  // Offset of the next record's payload; advances as a push does.
  size_t Next(size_t len) {
    size_t at = (pos_ + 24) % d_;
    pos_ = (pos_ + ((len + 7) & ~size_t(7)) + 32) % d_;
    if (d_ - pos_ < 24) pos_ = 0;
    return at;
  }
  void CopyIn(size_t at, const void* src, size_t len) {
    size_t first = std::min(len, d_ - at);
    memcpy(data_ + at, src, first);
    if (first < len) memcpy(data_, static_cast<const char*>(src) + first, len - first);
  }
  void CopyOut(size_t at, void* dst, size_t len) const {
    size_t first = std::min(len, d_ - at);
    memcpy(dst, data_ + at, first);
    if (first < len) memcpy(static_cast<char*>(dst) + first, data_, len - first);
  }

 private:
  char* base_ = nullptr;
  char* data_ = nullptr;
  size_t size_ = 0, d_ = 0, pos_ = 0;
};

// One memcpy of the record into the ring-like area.
void BM_Memcpy(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto& src = Source(len);
  RingLikeArea area;
  for (auto _ : state) {
    area.CopyIn(area.Next(len), src.data(), len);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
}

// Copy in and copy out, as a push followed by a read does.
void BM_MemcpyInOut(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  auto& src = Source(len);
  std::vector<char> dst(len);
  RingLikeArea area;
  for (auto _ : state) {
    size_t at = area.Next(len);
    area.CopyIn(at, src.data(), len);
    benchmark::ClobberMemory();
    area.CopyOut(at, dst.data(), len);
    benchmark::DoNotOptimize(dst.data());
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
      if (it == r.counters.end()) continue;
      // With repetitions, the median stands for the benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      bw_[r.run_name.str()] = it->second.value;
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
  // Other work on the machine moves the figures between runs: by default every benchmark runs 5
  // times, interleaved with the others, and the ratios use the medians.
  std::vector<char*> args(argv, argv + argc);
  char reps[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {reps, interleave, aggregates});
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
