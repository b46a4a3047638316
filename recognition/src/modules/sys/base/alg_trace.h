// Lines of the parameter code that go to the base framework's debug trace rather than to the
// library's own printer.
#pragma once

#include "qves/log.h"

namespace qvas {

// Trace module number of the library's lines.
constexpr int kAlgTraceModule = 2001;

}  // namespace qvas

// `level`: 0 debug, 1 info, 2 warning, 3 error, 4 key.
#define ALG_TRACE(level, fmt, ...) \
  ::Log_DbgTrace(::qvas::kAlgTraceModule, level, __FILE__, __LINE__, fmt, ##__VA_ARGS__)
