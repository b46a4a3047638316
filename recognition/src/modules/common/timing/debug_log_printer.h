// The recognition library's own debug log: time-stamped, levelled lines on standard output.
// The threshold can be changed at run time through the level file, polled by a background thread.
#pragma once

#include <cstdint>
#include <string>

namespace qvas {

// Log levels; a line prints when its level is at or above CURRENT_PRINT_LEVEL.
enum LP_LEVEL_S : int32_t {
  LP_LEVEL_DEBUG = 0,
  LP_LEVEL_INFO = 1,
  LP_LEVEL_WARNING = 2,
  LP_LEVEL_ERROR = 3,
  LP_LEVEL_KEY = 4,
  LP_LEVEL_NONE = 5,  // silences every line of the library
};

// Process-wide threshold; ERROR until changed.
extern volatile LP_LEVEL_S CURRENT_PRINT_LEVEL;

// Default level file and its poll period.
extern const char* const kAlgLogConfigPath;  // "/mnt/log/alg_log.config"
constexpr int kAlgLogConfigPollMs = 5000;
// How often UInitDebugLogPrinter reports that it still waits for the loader.
constexpr int kAlgLogStopWaitMs = 500;

// One log line; always 0.
int DebugLogPrinter(LP_LEVEL_S level, const char* file, unsigned line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Starts the level-file loader thread once per process; true.
bool InitDebugLogPrinter();
// Stops the loader thread and waits until it has ended; 0.
int UInitDebugLogPrinter();
// Sets CURRENT_PRINT_LEVEL; true.
bool SetDebugPrintLevel(LP_LEVEL_S level);
// "DEBUG", "INFO", "WARNING", "ERROR", "KEY", "NONE", or "UNKNOWN" for any other value.
const char* LP_LEVEL_ToString(LP_LEVEL_S level);

// Reads the level from the level file's text: a decimal integer after optional white space,
// 0..5. Returns -1 when the text does not start with such a number.
int ParseAlgLogLevel(const char* text, size_t len);

// For tests: the level file and the poll period used by loader threads started afterwards.
void SetDebugLogConfigSource(const std::string& path, int poll_ms);

}  // namespace qvas

#define ALG_LOG(level, fmt, ...) ::qvas::DebugLogPrinter(level, __FILE__, __LINE__, fmt, ##__VA_ARGS__)
#define ALG_DEBUG(fmt, ...) ALG_LOG(::qvas::LP_LEVEL_DEBUG, fmt, ##__VA_ARGS__)
#define ALG_INFO(fmt, ...) ALG_LOG(::qvas::LP_LEVEL_INFO, fmt, ##__VA_ARGS__)
#define ALG_WARN(fmt, ...) ALG_LOG(::qvas::LP_LEVEL_WARNING, fmt, ##__VA_ARGS__)
#define ALG_ERROR(fmt, ...) ALG_LOG(::qvas::LP_LEVEL_ERROR, fmt, ##__VA_ARGS__)
#define ALG_KEY(fmt, ...) ALG_LOG(::qvas::LP_LEVEL_KEY, fmt, ##__VA_ARGS__)
