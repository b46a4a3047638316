// The store's own log lines, under the module tag "MOD_KVDB". Values are never logged: they
// hold passwords and keys.
#pragma once

#include "qves/log.h"

// level: 3 error, 4 warning, 6 info.
#define KVDB_LOG(level, fmt, ...) \
  __sys_log("MOD_KVDB", (level), "kvdb", __func__, __LINE__, fmt, ##__VA_ARGS__)
