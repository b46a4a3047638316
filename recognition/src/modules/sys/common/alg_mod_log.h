// The library's lines in the base framework's module log (debug trace), under qvas::MOD_ALG.
#pragma once

#include "qves/log.h"

namespace qvas {

// Module number of every module-log line of the library; 2001 until QvAlgLogInit registers
// the module by name.
extern int MOD_ALG;
constexpr int kModAlgDefault = 2001;

// Threshold of a module in the base framework's log (a syslog level: 3 error .. 7 debug).
typedef int LOG_LEVEL_E;

// Registers the module "alg_proc", keeps its number in MOD_ALG and sets its threshold; 0.
int QvAlgLogInit(LOG_LEVEL_E level);

}  // namespace qvas

// A module-log line at a trace level: 0 debug, 1 info, 2 warning, 3 error, 4 key.
#define ALG_TRACE(level, fmt, ...) Log_DbgTrace(::qvas::MOD_ALG, level, __FILE__, __LINE__, fmt, ##__VA_ARGS__)
