// Log lines of the bus, under the module tag "MOD_DPBUS".
#pragma once

#include "qves/log.h"

// level: 3 error, 4 warning, 6 info, 7 debug.
#define DP_LOG(level, ...) __sys_log("MOD_DPBUS", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)
