// Log lines of the media layer, all under the module tag "MOD_SAL_MEDIA".
#pragma once

#include "qves/log.h"

#define SAL_LOG(level, ...) __sys_log("MOD_SAL_MEDIA", (level), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define SAL_ERR(...) SAL_LOG(3, __VA_ARGS__)
#define SAL_WARN(...) SAL_LOG(4, __VA_ARGS__)
#define SAL_INFO(...) SAL_LOG(6, __VA_ARGS__)
#define SAL_DBG(...) SAL_LOG(7, __VA_ARGS__)
#define SAL_INVALID(name, ptr) SAL_ERR("invalid parameter, %s: %p", (name), static_cast<const void*>(ptr))
