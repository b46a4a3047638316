// Helpers of the store-access tests: a temporary folder, a store server, a private log store
// and a program run with an argument vector.
#pragma once

#include <string>

#include "baseplat_testing/log_capture.h"
#include "baseplat_testing/run_argv.h"
#include "baseplat_testing/store_server.h"
#include "baseplat_testing/temp_dir.h"

namespace daotest {

// TempDir, StoreServer, LogCapture, RunArgv, ReadFile and WriteFile.
using namespace baseplat_testing;

}  // namespace daotest
