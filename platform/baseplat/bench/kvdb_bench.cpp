// Store: how long BACKUP and RESET of a few thousand keys take, and what another client's GET
// costs meanwhile, against the same GET on an idle server in the same run.
//
// Goal: during a backup or reset a GET stays within a few milliseconds (the client's default
// time-out is 3 s), not queued behind the whole operation.
//   baseplat_kvdb_bench --benchmark_filter=Bulk   (TMPDIR picks the file system)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "baseplat_testing/store_server.h"
#include "baseplat_testing/temp_dir.h"
#include "cache/kvdb.h"

namespace {

typedef std::chrono::steady_clock Clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Key(int i) { return "cfg_" + std::to_string(100000 + i); }

// Writes the files of `keys` keys straight into the store folder (the documented layout).
void Fill(const baseplat_testing::StoreServer& s, int keys) {
  for (int i = 0; i < keys; ++i) {
    const std::string value = "{\"index\":" + std::to_string(i) + ",\"pad\":\"" +
                              std::string(200, 'p') + "\"}";
    for (const char* tail : {"", "_bak"}) {
      std::ofstream f(s.StoreFile("kvdb", Key(i) + tail), std::ios::binary);
      f << value;
    }
  }
}

// Arg 0: keys; arg 1: 0 backup, 1 reset.
void BM_GetDuringBulk(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const bool reset = state.range(1) == 1;
  baseplat_testing::TempDir tmp;
  baseplat_testing::StoreServer server(tmp.path());
  if (!server.Start()) {
    state.SkipWithError("no server");
    return;
  }
  Fill(server, keys);
  auto bulk = server.Client();
  bulk->SetTimeout(60000);
  auto reader = server.Client();
  std::string v;
  if (!bulk->BackupDatabase()) {
    state.SkipWithError("backup failed");
    return;
  }

  // The same GET on an idle server.
  std::vector<double> idle;
  for (int i = 0; i < 200; ++i) {
    auto t0 = Clock::now();
    reader->Get(Key(i % keys), v);
    idle.push_back(Ms(Clock::now() - t0));
  }
  std::sort(idle.begin(), idle.end());

  double bulk_ms = 0, worst = 0, sum = 0;
  long gets = 0, failed = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    bool ok = false;
    auto t0 = Clock::now();
    std::thread t([&] {
      ok = reset ? bulk->ResetDatabase() : bulk->BackupDatabase();
      bulk_ms += Ms(Clock::now() - t0);
      done = true;
    });
    int i = 0;
    while (!done) {
      auto g0 = Clock::now();
      if (!reader->Get(Key(i++ % keys), v)) ++failed;
      double ms = Ms(Clock::now() - g0);
      worst = std::max(worst, ms);
      sum += ms;
      ++gets;
    }
    t.join();
    if (!ok) state.SkipWithError("bulk operation failed");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bulk_ms"] = bulk_ms / n;
  state.counters["idle_get_ms_p50"] = idle[idle.size() / 2];
  state.counters["get_ms_max"] = worst;
  state.counters["get_ms_mean"] = gets ? sum / gets : 0;
  state.counters["gets_during"] = static_cast<double>(gets) / n;
  state.counters["get_failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_GetDuringBulk)
    ->ArgsProduct({{3000}, {0, 1}})
    ->ArgNames({"keys", "reset"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
