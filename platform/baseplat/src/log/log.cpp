#include "qves/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

#include <json/json.h>

#include "log_store.h"

namespace {

using qves::logstore::Record;
using qves::logstore::Store;

const size_t kMaxText = 1024;  // bytes of one formatted message

struct LogState {
  Store store;
  std::atomic<bool> to_stderr{true};
  std::atomic<const char*> program{program_invocation_short_name};

  std::atomic<int> all_level{6};
  std::atomic<bool> has_overrides{false};
  std::mutex reg_mu;
  std::unordered_map<std::string, int> ids;
  std::unordered_map<int, std::string> names;
  std::unordered_map<int, int> levels;
  int next_module = 1;

  std::mutex search_mu;
  uint64_t cursor = 0;

  LogState() {
    const char* dir = std::getenv("BASEPLAT_LOG_DIR");
    const char* cap = std::getenv("BASEPLAT_LOG_MAX_BYTES");
    store.Configure(dir && *dir ? dir : "", cap ? std::strtoul(cap, nullptr, 10) : 0);
    const char* err = std::getenv("BASEPLAT_LOG_STDERR");
    if (err && std::strcmp(err, "0") == 0) to_stderr = false;
    const char* lv = std::getenv("BASEPLAT_LOG_LEVEL");
    if (lv && *lv) all_level = std::atoi(lv);
  }
};

// Never destroyed: lines logged from static destructors still work.
LogState& S() {
  static LogState* s = new LogState();
  return *s;
}

const char* BaseName(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int TraceToSyslog(int level) {
  static const int kMap[] = {7, 6, 4, 3, 2};
  if (level < 0) return 7;
  if (level > 4) return 2;
  return kMap[level];
}

int SyslogToTrace(int level) {
  if (level >= 7) return 0;
  if (level >= 5) return 1;
  if (level == 4) return 2;
  if (level == 3) return 3;
  return 4;
}

int ModuleId(LogState& s, const char* name) {
  std::lock_guard<std::mutex> lock(s.reg_mu);
  auto it = s.ids.find(name);
  if (it != s.ids.end()) return it->second;
  while (s.names.count(s.next_module)) ++s.next_module;
  const int id = s.next_module++;
  s.ids.emplace(name, id);
  s.names.emplace(id, name);
  return id;
}

int ThresholdOf(LogState& s, int module) {
  if (!s.has_overrides.load(std::memory_order_relaxed)) return s.all_level.load();
  std::lock_guard<std::mutex> lock(s.reg_mu);
  auto it = s.levels.find(module);
  return it == s.levels.end() ? s.all_level.load() : it->second;
}

int ThresholdOfTag(LogState& s, const char* tag) {
  if (!s.has_overrides.load(std::memory_order_relaxed)) return s.all_level.load();
  if (tag == nullptr || *tag == '\0') return s.all_level.load();
  return ThresholdOf(s, ModuleId(s, tag));
}

// Formats into `buf` (kMaxText bytes); returns the length, cut at a character boundary.
size_t Format(char* buf, const char* fmt, va_list ap) {
  if (fmt == nullptr) {
    buf[0] = '\0';
    return 0;
  }
  const int n = std::vsnprintf(buf, kMaxText, fmt, ap);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  size_t len = static_cast<size_t>(n) < kMaxText ? static_cast<size_t>(n) : kMaxText - 1;
  if (static_cast<size_t>(n) >= kMaxText) {
    // Drop a UTF-8 character cut in half by the limit.
    size_t i = len;
    while (i > 0 && (static_cast<unsigned char>(buf[i - 1]) & 0xC0) == 0x80) --i;
    if (i > 0 && static_cast<unsigned char>(buf[i - 1]) >= 0xC0) {
      const unsigned char lead = static_cast<unsigned char>(buf[i - 1]);
      const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (len - (i - 1) < need) len = i - 1;
    }
    buf[len] = '\0';
  }
  return len;
}

char LevelLetter(int type, int level) {
  if (type != LOG_TYPE_DEBUG) return 'T';
  if (level <= 3) return 'E';
  if (level == 4) return 'W';
  if (level == 5) return 'N';
  if (level == 6) return 'I';
  return 'D';
}

void Emit(int type, int level, const char* module, const char* file, const char* function,
          int line, const char* text, size_t text_len) {
  LogState& s = S();
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  const int usec = static_cast<int>(ts.tv_nsec / 1000);
  const char* prog = s.program.load();
  const int pid = static_cast<int>(getpid());

  char rec[2600];
  const size_t n = qves::logstore::FormatRecord(rec, sizeof(rec), ts.tv_sec, usec, type, level,
                                                pid, prog, module, file, line, function, text,
                                                text_len);
  if (n > 0) s.store.Append(rec, n);

  if (s.to_stderr.load(std::memory_order_relaxed)) {
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    char out[kMaxText + 512];
    int o = std::snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d.%03d %s[%d] %c %s %s:%d %s: ",
                          tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, usec / 1000, prog ? prog : "", pid, LevelLetter(type, level),
                          module && *module ? module : "-", file && *file ? file : "-", line,
                          function && *function ? function : "-");
    if (o < 0) return;
    size_t len = static_cast<size_t>(o) < sizeof(out) ? static_cast<size_t>(o) : sizeof(out) - 1;
    const size_t room = sizeof(out) - 1 - len;
    const size_t t = text_len < room ? text_len : room;
    std::memcpy(out + len, text, t);
    len += t;
    out[len++] = '\n';
    ssize_t w;
    do {
      w = ::write(2, out, len);
    } while (w < 0 && errno == EINTR);
  }
}

}  // namespace

int backtrace_init_handlers();  // backtrace.cpp

int backtrace_init() { return backtrace_init_handlers(); }

int Log_ClientInit(int /*backtrace_ok*/) {
  S().store.Open();  // a store that cannot be written leaves standard error only
  return 1;
}

int Log_ClientInit(int argc, char** argv) {
  LogState& s = S();
  if (argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0') {
    s.program.store(strdup(BaseName(argv[0])));  // kept for the life of the process
  }
  s.store.Open();
  return 1;
}

void Log_Deinit() { S().store.Close(); }

void Log_FlushCache() { S().store.Sync(); }

void __sys_log(const char* module, int level, const char* file, const char* function, int line,
               const char* fmt, ...) {
  LogState& s = S();
  if (level > ThresholdOfTag(s, module)) return;
  char msg[kMaxText];
  va_list ap;
  va_start(ap, fmt);
  const size_t n = Format(msg, fmt, ap);
  va_end(ap);
  Emit(LOG_TYPE_DEBUG, level, module ? module : "", BaseName(file), function, line, msg, n);
}

void Log_RelTrace(int type, const char* fmt, ...) {
  char msg[kMaxText];
  va_list ap;
  va_start(ap, fmt);
  const size_t n = Format(msg, fmt, ap);
  va_end(ap);
  Emit(type, 6, "", "", "", 0, msg, n);
}

void Log_RelTraceMap2(int map, int module, int flag, const char* fmt, ...) {
  char msg[kMaxText];
  va_list ap;
  va_start(ap, fmt);
  const size_t n = Format(msg, fmt, ap);
  va_end(ap);
  char mod[32];
  std::snprintf(mod, sizeof(mod), "%d/%d", module, flag);
  Emit(map, 6, mod, "", "", 0, msg, n);
}

int Log_DbgModRegist(const char* name) {
  if (name == nullptr || *name == '\0') return -1;
  return ModuleId(S(), name);
}

void Log_DbgSetLevel(int module, int level) {
  LogState& s = S();
  std::lock_guard<std::mutex> lock(s.reg_mu);
  s.levels[module] = level;
  s.has_overrides = true;
}

void Log_DbgAllSetLevel(int level) {
  LogState& s = S();
  std::lock_guard<std::mutex> lock(s.reg_mu);
  s.levels.clear();
  s.has_overrides = false;
  s.all_level = level;
}

int Log_DbgGetLevel(int module) { return ThresholdOf(S(), module); }

void Log_DbgTrace(int module, int level, const char* file, int line, const char* fmt, ...) {
  LogState& s = S();
  const int sys = TraceToSyslog(level);
  if (level < 4 && sys > ThresholdOf(s, module)) return;  // key lines are always kept
  char msg[kMaxText];
  va_list ap;
  va_start(ap, fmt);
  const size_t n = Format(msg, fmt, ap);
  va_end(ap);
  std::string name;
  {
    std::lock_guard<std::mutex> lock(s.reg_mu);
    auto it = s.names.find(module);
    name = it != s.names.end() ? it->second : "mod" + std::to_string(module);
  }
  Emit(LOG_TYPE_DEBUG, sys, name.c_str(), BaseName(file), "", line, msg, n);
}

namespace {

bool InRange(const Record& r, uint64_t start, uint64_t end) {
  const uint64_t t = static_cast<uint64_t>(r.sec) * 1000000u + static_cast<uint64_t>(r.usec);
  return r.sec >= 0 && t >= start && t <= end;
}

std::string RecordText(const Record& r) {
  if (r.type != LOG_TYPE_DEBUG) return r.text;
  std::string t = r.program + " " + r.module + " " + r.file + ":" + std::to_string(r.line) + ": ";
  return t + r.text;
}

void FillRecord(const Record& r, LogSearchRecord* out) {
  std::memset(out, 0, sizeof(*out));
  out->type = static_cast<uint8_t>(r.type);
  out->level = static_cast<uint8_t>(r.type == LOG_TYPE_DEBUG ? SyslogToTrace(r.level) : 1);
  out->sec = static_cast<uint32_t>(r.sec);
  out->usec = static_cast<uint32_t>(r.usec);
  const std::string text = RecordText(r);
  size_t n = text.size() < sizeof(out->text) - 1 ? text.size() : sizeof(out->text) - 1;
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out->text, text.data(), n);
  out->size = static_cast<uint16_t>(n);
}

}  // namespace

int Log_Search(unsigned type_mask, uint32_t start_sec, uint32_t start_usec, uint32_t end_sec,
               uint32_t end_usec, int max_records, LogSearchRecord* records, bool first) {
  if (max_records <= 0 || records == nullptr) return -1;
  LogState& s = S();
  const uint64_t start = uint64_t(start_sec) * 1000000u + start_usec;
  const uint64_t end = uint64_t(end_sec) * 1000000u + end_usec;
  std::lock_guard<std::mutex> lock(s.search_mu);
  if (first) s.cursor = 0;
  int count = 0;
  uint64_t next = s.cursor;
  s.store.Scan(s.cursor, [&](const Record& r) {
    next = r.id + 1;
    if ((static_cast<unsigned>(r.type) & type_mask) != 0 && InRange(r, start, end)) {
      FillRecord(r, &records[count++]);
    }
    return count < max_records;
  });
  s.cursor = next;
  return count;
}

namespace {

bool GetUInt(const Json::Value& obj, const char* key, uint64_t def, uint64_t* out) {
  if (!obj.isMember(key) || obj[key].isNull()) {
    *out = def;
    return true;
  }
  const Json::Value& v = obj[key];
  if (v.isUInt64()) {
    *out = v.asUInt64();
    return true;
  }
  if (v.isString()) {
    char* end = nullptr;
    const std::string t = v.asString();
    const unsigned long long x = std::strtoull(t.c_str(), &end, 0);
    if (!t.empty() && end && *end == '\0') {
      *out = x;
      return true;
    }
  }
  return false;
}

bool GetTime(const Json::Value& body, const char* key, uint64_t def, uint64_t* micros) {
  if (!body.isMember(key)) {
    *micros = def;
    return true;
  }
  const Json::Value& t = body[key];
  uint64_t sec = 0, usec = 0;
  if (t.isObject()) {
    if (!GetUInt(t, "sec", 0, &sec) || !GetUInt(t, "usec", 0, &usec)) return false;
  } else if (!t.isUInt64()) {
    return false;
  } else {
    sec = t.asUInt64();
  }
  *micros = sec * 1000000u + usec;
  return true;
}

int Refuse(Json::Value& reply, const char* why) {
  reply["state"] = 400;
  reply["error_msg"] = why;
  return -1;
}

// Empty for a time that time_t cannot hold (past 2038 where it has 32 bits), not another date.
std::string TimeText(int64_t sec) {
  if (sec < std::numeric_limits<time_t>::min() || sec > std::numeric_limits<time_t>::max()) return "";
  const time_t t = static_cast<time_t>(sec);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return "";
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

int Log_SearchJson(const Json::Value& query, Json::Value& reply) {
  reply = Json::Value(Json::objectValue);
  if (!query.isObject()) return Refuse(reply, "query is not an object");
  for (const char* k : {"type", "module", "id", "cmd"}) {
    if (query.isMember(k)) reply[k] = query[k];
  }
  const Json::Value& body = query["body"];
  if (!body.isObject()) return Refuse(reply, "body is not an object");
  uint64_t mask = 0, limit = 0, start = 0, end = 0;
  if (!GetUInt(body, "type_mask", 0xFF, &mask)) return Refuse(reply, "bad type_mask");
  if (!GetUInt(body, "limit", 100, &limit) || limit == 0 || limit > 1000) {
    return Refuse(reply, "bad limit");
  }
  if (!GetTime(body, "start_time", 0, &start) || !GetTime(body, "end_time", UINT64_MAX, &end)) {
    return Refuse(reply, "bad start_time or end_time");
  }
  const Json::Value& qnode = body["qnode"];
  if (!qnode.isNull() && !qnode.isObject()) return Refuse(reply, "bad qnode");
  uint64_t qtype = 1, is_first = 0, min_id = 0, max_id = 0, start_id = 0;
  if (qnode.isObject() &&
      (!GetUInt(qnode, "qtype", 1, &qtype) || !GetUInt(qnode, "min_id", 0, &min_id) ||
       !GetUInt(qnode, "max_id", 0, &max_id) || !GetUInt(qnode, "start_id", 0, &start_id) ||
       !GetUInt(qnode, "is_first", (min_id == 0 && max_id == 0) ? 1 : 0, &is_first))) {
    return Refuse(reply, "bad qnode member");
  }
  if (!qnode.isObject()) is_first = 1;
  int max_level = 7;
  if (body.isMember("level")) {
    if (!body["level"].isInt()) return Refuse(reply, "bad level");
    max_level = body["level"].asInt();
  }
  const std::string log_module = body.get("log_module", "").asString();
  const std::string keyword = body.get("keyword", "").asString();

  // Page bounds on ids: lower exclusive, upper exclusive.
  uint64_t lower = 0, upper = UINT64_MAX;
  bool newest = true;  // keep the newest matches below `upper`; else the oldest above `lower`
  if (is_first) {
    if (start_id > 0) upper = start_id + 1;
  } else if (qtype == 2) {
    lower = max_id;
    newest = false;
  } else {
    upper = min_id > 0 ? min_id : (start_id > 0 ? start_id + 1 : UINT64_MAX);
  }

  std::deque<Record> page;
  uint64_t last_id = 0;
  S().store.Scan(0, [&](const Record& r) {
    if ((static_cast<uint64_t>(r.type) & mask) == 0 || !InRange(r, start, end) ||
        r.level > max_level || (!log_module.empty() && r.module != log_module) ||
        (!keyword.empty() && r.text.find(keyword) == std::string::npos)) {
      return true;
    }
    last_id = r.id;
    if (newest) {
      if (r.id < upper) {
        page.push_back(r);
        if (page.size() > limit) page.pop_front();
      }
    } else if (r.id > lower && page.size() < limit) {
      page.push_back(r);
    }
    return true;
  });

  Json::Value logs(Json::arrayValue);
  for (auto it = page.rbegin(); it != page.rend(); ++it) {
    Json::Value j;
    j["id"] = Json::UInt64(it->id);
    j["type"] = it->type;
    j["level"] = it->level;
    j["time"] = TimeText(it->sec);
    j["sec"] = Json::Int64(it->sec);
    j["usec"] = it->usec;
    j["pid"] = it->pid;
    j["program"] = it->program;
    j["module"] = it->module;
    j["file"] = it->file;
    j["line"] = it->line;
    j["text"] = it->text;
    logs.append(j);
  }
  Json::Value q;
  q["qtype"] = Json::UInt64(qtype);
  q["is_first"] = Json::UInt64(is_first);
  q["min_id"] = Json::UInt64(page.empty() ? min_id : page.front().id);
  q["max_id"] = Json::UInt64(page.empty() ? max_id : page.back().id);
  q["last_id"] = Json::UInt64(last_id);
  reply["state"] = 200;
  reply["body"]["logs"] = logs;
  reply["body"]["rec_size"] = static_cast<int>(page.size());
  reply["body"]["qnode"] = q;
  return 0;
}

namespace qves {

void LogSetStore(const char* dir, size_t max_bytes) {
  S().store.Configure(dir ? dir : "", max_bytes);
  std::lock_guard<std::mutex> lock(S().search_mu);
  S().cursor = 0;
}

void LogSetStderr(bool on) { S().to_stderr = on; }

}  // namespace qves

// For the crash handler: the store's path and the program name.
namespace qves {
namespace logstore {
std::string CurrentStorePath() { return S().store.path(); }
const char* CurrentProgram() { return S().program.load(); }
}  // namespace logstore
}  // namespace qves
