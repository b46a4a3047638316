/* Diagnostics of every family: one line on standard output in the SDK's coloured frame,
 *   \033[4m"DEVICESDK"->{FILE:<module file> FUNC:<function> LINE:<n>} <level marker>:\033[4m<text>\033[0m
 * QVDEV_ERR / QVDEV_WARN take a printf format; a line end is added when the text has none. */
#ifndef QVDEV_LOG_H
#define QVDEV_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

#define QVDEV_LOG_ERR 0
#define QVDEV_LOG_WARN 1

void qvdev_log(int level, const char *file, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

#ifdef __cplusplus
}
#endif

#define QVDEV_ERR(...) qvdev_log(QVDEV_LOG_ERR, __FILE_NAME__, __func__, __LINE__, __VA_ARGS__)
#define QVDEV_WARN(...) qvdev_log(QVDEV_LOG_WARN, __FILE_NAME__, __func__, __LINE__, __VA_ARGS__)

#endif
