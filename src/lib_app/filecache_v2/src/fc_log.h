// Log lines of the caches go to the system log under the module tag "MOD_EB".
// Levels: 3 error, 4 warning, 6 information, 7 debug.
#pragma once

#include "qves/log.h"

#define FC_LOG(level, ...) __sys_log("MOD_EB", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)
