#include "records_log.h"

#include <cstdarg>
#include <cstdio>

#include "qves/log.h"

namespace qvr {
namespace detail {

namespace {
const char* const kModule = "MOD_BUS";
}

void recordsLog(int level, const char* file, const char* func, int line, const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    __sys_log(kModule, level, file, func, line, "%s", buf);
}

}  // namespace detail
}  // namespace qvr
