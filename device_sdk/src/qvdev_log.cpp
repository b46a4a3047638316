// The SDK's diagnostics frame on standard output.
#include "qvdev_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" void qvdev_log(int level, const char *file, const char *func, int line, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    size_t n = strlen(text);
    fputs("\033[4m\"DEVICESDK\"->", stdout);
    printf("{FILE:%s FUNC:%s LINE:%d} ", file, func, line);
    fputs(level == QVDEV_LOG_WARN ? "<\033[7mWARN\033[0m>:" : "<\033[7mERR\033[0m>:", stdout);
    fputs("\033[4m", stdout);
    fputs(text, stdout);
    if (n == 0 || text[n - 1] != '\n') {
        fputc('\n', stdout);
    }
    fputs("\033[0m", stdout);
    fflush(stdout);
}
