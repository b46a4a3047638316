#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "mi/mi_test.h"
#include "mi_internal.h"

namespace mi_internal {
namespace {

// Lines kept at most; older lines are dropped so a long run cannot grow without bound.
constexpr size_t kMaxLogLines = 10000;

struct Pending {
  MI_S32 code;
  int times;
};

struct CallLog {
  std::mutex mu;  // guards everything below
  std::map<std::string, Pending> pending;
  std::map<std::string, int> counts;
  std::vector<std::string> lines;
};

CallLog& Log() {
  static CallLog* log = new CallLog;
  return *log;
}

}  // namespace

std::string Format(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

bool TakeInjected(const char* op, MI_S32* code) {
  CallLog& l = Log();
  std::lock_guard<std::mutex> lock(l.mu);
  auto it = l.pending.find(op);
  if (it == l.pending.end()) return false;
  *code = it->second.code;
  if (--it->second.times <= 0) l.pending.erase(it);
  return true;
}

MI_S32 Record(const char* op, const std::string& args, MI_S32 status) {
  CallLog& l = Log();
  std::lock_guard<std::mutex> lock(l.mu);
  ++l.counts[op];
  if (l.lines.size() >= kMaxLogLines) l.lines.erase(l.lines.begin(), l.lines.begin() + kMaxLogLines / 2);
  l.lines.push_back(std::string(op) + " " + args + " -> " + Format("0x%X", static_cast<unsigned>(status)));
  return status;
}

}  // namespace mi_internal

namespace mi_test {

void FailNext(const std::string& op, MI_S32 code, int times) {
  auto& l = mi_internal::Log();
  std::lock_guard<std::mutex> lock(l.mu);
  l.pending[op] = {code, times};
}

void Reset() {
  auto& l = mi_internal::Log();
  std::lock_guard<std::mutex> lock(l.mu);
  l.pending.clear();
  l.counts.clear();
  l.lines.clear();
}

int CallCount(const std::string& op) {
  auto& l = mi_internal::Log();
  std::lock_guard<std::mutex> lock(l.mu);
  auto it = l.counts.find(op);
  return it == l.counts.end() ? 0 : it->second;
}

std::vector<std::string> Calls() {
  auto& l = mi_internal::Log();
  std::lock_guard<std::mutex> lock(l.mu);
  return l.lines;
}

int LiveBlocks() { return mi_internal::LiveBlocks(); }
unsigned long long LiveBytes() { return mi_internal::LiveBytes(); }
std::string Domain() { return mi_internal::Domain(); }
void DestroyDomain() { mi_internal::DestroyDomain(); }

}  // namespace mi_test
