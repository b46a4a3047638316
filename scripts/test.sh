#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [extra ctest arguments]
#   BUILD_DIR   build folder (default: build)
#   SANITIZE=1  build with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan)
#   FUZZ=0      skip the libFuzzer runs; FUZZ_SECONDS sets how long each target runs (default 20)
#   ARMHF=0     leave out the camera-target build (scripts/test-armhf.sh, in build-armhf), which
#               otherwise follows the PC build and takes the same ctest arguments
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build=${BUILD_DIR:-build}
extra=()
if [ "${SANITIZE:-0}" = 1 ]; then
  build=${BUILD_DIR:-build-asan}
  extra=(-DLPR_SANITIZE=ON)
fi
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja "${extra[@]}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 "$@"

if [ "${SANITIZE:-0}" != 1 ] && [ "${ARMHF:-1}" != 0 ]; then
  BUILD_DIR= scripts/test-armhf.sh "$@"
fi

# Every parser of outside bytes has a libFuzzer target; each runs for a bounded time in a clang
# build of its own (build-fuzz).
if [ "${FUZZ:-1}" != 0 ]; then
  scripts/fuzz.sh --all "${FUZZ_SECONDS:-20}"
fi
