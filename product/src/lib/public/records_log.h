// Log lines of the shared result code; private to this folder.
#pragma once

namespace qvr {
namespace detail {

enum LogLevel { kLogError = 3, kLogWarning = 4, kLogInfo = 6, kLogDebug = 7 };

void recordsLog(int level, const char* file, const char* func, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace detail
}  // namespace qvr

#define QVR_LOG(level, ...) \
    ::qvr::detail::recordsLog((level), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define QVR_LOGE(...) QVR_LOG(::qvr::detail::kLogError, __VA_ARGS__)
#define QVR_LOGD(...) QVR_LOG(::qvr::detail::kLogDebug, __VA_ARGS__)
