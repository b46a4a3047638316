// Cost of one log line on a daemon's hot path, against a bare write() of a line of the same
// size to a file opened with O_APPEND (the floor for any durable line log).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "qves/log.h"

namespace {

std::string TempDir() {
  char tmpl[] = "/tmp/baseplat_logbench_XXXXXX";
  const char* p = mkdtemp(tmpl);
  return p ? p : "/tmp";
}

void BM_RawAppendWrite(benchmark::State& state) {
  const std::string dir = TempDir();
  const int fd = open((dir + "/raw.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
  const std::string line(120, 'x');
  for (auto _ : state) {
    if (write(fd, line.data(), line.size()) < 0) state.SkipWithError("write failed");
  }
  close(fd);
  unlink((dir + "/raw.log").c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BM_RawAppendWrite);

void BM_SysLogKept(benchmark::State& state) {
  const std::string dir = TempDir();
  qves::LogSetStore(dir.c_str(), 64 << 20);
  qves::LogSetStderr(false);
  Log_DbgAllSetLevel(6);
  int i = 0;
  for (auto _ : state) {
    __sys_log("MOD_BUS", 6, __FILE__, __func__, __LINE__, "id=%d, license=%s. result stored", ++i,
              "京A12345");
  }
  Log_Deinit();
  system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_SysLogKept);

void BM_SysLogFilteredOut(benchmark::State& state) {
  Log_DbgAllSetLevel(6);
  int i = 0;
  for (auto _ : state) {
    __sys_log("MOD_BUS", 7, __FILE__, __func__, __LINE__, "id=%d, license=%s. debug detail", ++i,
              "京A12345");
  }
}
BENCHMARK(BM_SysLogFilteredOut);

}  // namespace

BENCHMARK_MAIN();
