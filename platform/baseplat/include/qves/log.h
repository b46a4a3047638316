// Logging: the system log (__sys_log), numbered debug-trace modules (Log_Dbg*), release traces
// (Log_RelTrace*) and the searchable log store shared by every process of the device.
//
// Every line that passes its level goes to standard error and is appended, as one record, to
// the store: <dir>/system.log (dir /mnt/log unless BASEPLAT_LOG_DIR says otherwise), rotated
// to system.log.1 when it reaches its size cap (1 MiB unless BASEPLAT_LOG_MAX_BYTES says
// otherwise). When the store cannot be written, lines still go to standard error.
//
// Levels of __sys_log and of the module thresholds are syslog levels: 3 error, 4 warning,
// 5 notice, 6 info, 7 debug (lower is more severe). A line is kept when its level is at most
// the threshold of its module (6 unless set).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Json {
class Value;
}

// Record types of the store (bit values, combined in search masks).
enum LogRecordType {
  LOG_TYPE_DEBUG = 1,      // __sys_log and Log_DbgTrace lines
  LOG_TYPE_BUSINESS = 2,   // business-flow traces (Log_RelTraceMap2 with map 2)
  LOG_TYPE_SYSTEM = 4,     // system traces
  LOG_TYPE_DEVICE = 8,     // device traces
  LOG_TYPE_OPERATION = 16  // user-operation traces
};

// Installs handlers that write a stack trace to standard error (and a line to the store) when
// the process crashes. Returns 1.
int backtrace_init();
// Starts the log client for this process (program name, store). Non-zero when up; logging
// also works without it. The argc/argv form takes the program name from argv[0].
int Log_ClientInit(int backtrace_ok = 1);
int Log_ClientInit(int argc, char** argv);
// Closes the store; later lines open it again.
void Log_Deinit();
// Forces stored lines to the disk.
void Log_FlushCache();

// One system-log line. `module` is a tag such as "MOD_EB" (null or empty: none).
void __sys_log(const char* module, int level, const char* file, const char* function, int line,
               const char* fmt, ...) __attribute__((format(printf, 6, 7)));

// Release traces, always kept whatever the thresholds. `type` is a LogRecordType.
void Log_RelTrace(int type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A trace into trace map `map` (2: business flow) with a module index and a flag number.
void Log_RelTraceMap2(int map, int module, int flag, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Numbered modules. Log_DbgModRegist gives the number of a module name (the same number for
// the same name, also for the tags of __sys_log), -1 for a null or empty name.
int Log_DbgModRegist(const char* name);
// Threshold (syslog level) of one module, and of all modules at once (clears the per-module
// thresholds). Numbers that were never registered are accepted.
void Log_DbgSetLevel(int module, int level);
void Log_DbgAllSetLevel(int level);
int Log_DbgGetLevel(int module);
// Debug trace of a numbered module. `level` is a trace level: 0 debug, 1 info, 2 warning,
// 3 error, 4 key (always kept), compared with the module threshold as syslog 7, 6, 4, 3, 2.
void Log_DbgTrace(int module, int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// One record as Log_Search returns it (1024 bytes). For type 1 `level` is the trace level
// (0 debug, 1 info, 2 warning, 3 error, 4 key); for the other types it is 1.
struct LogSearchRecord {
  uint16_t size;  // bytes of `text` used, without its zero byte
  uint8_t type;   // LogRecordType
  uint8_t level;
  uint32_t sec;   // wall-clock time
  uint32_t usec;
  char text[1012];  // zero-terminated
};
static_assert(sizeof(LogSearchRecord) == 1024, "record layout");
static_assert(offsetof(LogSearchRecord, type) == 2 && offsetof(LogSearchRecord, level) == 3 &&
                  offsetof(LogSearchRecord, sec) == 4 && offsetof(LogSearchRecord, text) == 12,
              "record layout");

// Oldest-first walk through the records whose type is in `type_mask` and whose time lies in
// [start, end]. With `first` true the walk starts at the oldest record; otherwise it goes on
// after the last record returned by the previous call of this process. Fills at most
// `max_records` and returns how many; 0 when no more follow; -1 on bad arguments.
int Log_Search(unsigned type_mask, uint32_t start_sec, uint32_t start_usec, uint32_t end_sec,
               uint32_t end_usec, int max_records, LogSearchRecord* records, bool first);

// Paged search for clients. Query:
//   {"type", "module", "id" (copied to the reply), "body": {"type_mask", "start_time": {"sec",
//    "usec"}, "end_time": {"sec", "usec"}, "limit" (1..1000, default 100),
//    "qnode": {"qtype", "is_first", "min_id", "max_id", "start_id"},
//    optional "level" (syslog level: keep records at or below it),
//    "log_module" (module tag), "keyword" (text that the record's text contains)}}
// Pages hold the newest matching records first. is_first 1 (or min_id and max_id both 0) gives
// the newest page; then qtype 1 gives the page of records older than min_id (or, when min_id
// is 0, at most start_id) and qtype 2 the page of records newer than max_id.
// Reply: {"type", "module", "id", "state": 200, "body": {"logs": [{"id", "type", "level",
//   "time", "sec", "usec", "pid", "program", "module", "file", "line", "text"}...],
//   "rec_size", "qnode": {"qtype", "is_first", "min_id", "max_id", "last_id"}}}
// where min_id and max_id bound the page (0 when empty) and last_id is the newest matching
// record of the store. Returns 0, or -1 (reply {"state": 400, "error_msg"}) for a bad query.
int Log_SearchJson(const Json::Value& query, Json::Value& reply);

namespace qves {
// For tests and tools: use another store folder and size cap for this process (reopens the
// store). A null dir keeps the current one; max_bytes 0 keeps the current cap.
void LogSetStore(const char* dir, size_t max_bytes);
// Whether lines are also written to standard error (default true).
void LogSetStderr(bool on);
}  // namespace qves
