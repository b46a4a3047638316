#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz) and runs them.
#   scripts/fuzz.sh --all [SECONDS]      every target for SECONDS each (default 20), in parallel
#   scripts/fuzz.sh NAME [SECONDS] [libFuzzer options...]
#                                        one target for longer; new inputs go to build-fuzz/fuzz-corpus/NAME
#   FUZZ_BUILD_DIR   build folder (default: build-fuzz)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
[ $# -ge 1 ] || { sed -n '2,6p' "$0" >&2; exit 2; }
target=$1
seconds=${2:-20}
shift $(( $# >= 2 ? 2 : 1 ))

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DLPR_FUZZ=ON -DLPR_BENCHMARKS=OFF \
  -DLPR_FUZZ_SECONDS="$seconds" >/dev/null

if [ "$target" = --all ]; then
  cmake --build "$build" -j "$(nproc)" --target fuzzers
  ctest --test-dir "$build" -L '^fuzz$' -j "$(nproc)" --output-on-failure
else
  cmake --build "$build" -j "$(nproc)" --target "$target"
  mkdir -p "$build/fuzz-corpus/$target"
  corpus=$(find . -path "./build*" -prune -o -type d -path "*/fuzz/corpus/$target" -print | head -n 1)
  ASAN_OPTIONS=${ASAN_OPTIONS:-suppressions=$root/cmake/fuzz-asan.supp} exec "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$@" \
    "$build/fuzz-corpus/$target" ${corpus:+"$corpus"}
fi
