// Media SDK stand-in, test controls: per-call failure injection, a call log and the memory
// domain. Calls of this process only.
#pragma once

#include <string>
#include <vector>

#include "mi/mi_common.h"

namespace mi_test {

// The next `times` calls of `op` (e.g. "MI_SYS_MMA_Alloc") fail with `code` and do nothing.
void FailNext(const std::string& op, MI_S32 code = MI_ERR_INJECTED, int times = 1);
// Forgets pending failures and the call log.
void Reset();
// How often `op` was called since the last Reset (failed calls included).
int CallCount(const std::string& op);
// One line per call since the last Reset: "<op> <arguments> -> <status>".
std::vector<std::string> Calls();

// Blocks of the domain that are allocated now, and their total bytes.
int LiveBlocks();
unsigned long long LiveBytes();
// The shared-memory domain of this process: MI_SHM_DOMAIN when set, else one per user and
// IPC namespace (each device sandbox has its own).
std::string Domain();
// Removes every block and the address table of this process's domain (test clean-up).
void DestroyDomain();

}  // namespace mi_test
