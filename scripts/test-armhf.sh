#!/usr/bin/env bash
# Builds the tree for the camera's processor (32-bit ARM, armhf) with cmake/toolchain-armhf.cmake
# and runs its tests on this PC under user-mode emulation (qemu-user).
# Usage: scripts/test-armhf.sh [extra ctest arguments]
#   BUILD_DIR  build folder (default: build-armhf)
# Tests start firmware programs themselves (sandboxes, tools, daemons), so ARM programs must run
# as if native: the script registers qemu-arm with the kernel's binfmt_misc when it is missing and
# the machine allows it. When it cannot, it says so and runs no armhf test (exit status 0, or 1
# with ARMHF_REQUIRED=1); nothing is reported as tested that was not.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build=${BUILD_DIR:-build-armhf}
jobs=$(nproc)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo -n"; fi

not_tested() {
  echo "test-armhf: ARMHF TESTS NOT RUN: $*" >&2
  [ "${ARMHF_REQUIRED:-0}" = 1 ] && exit 1
  exit 0
}

# ARM programs through binfmt_misc: registered once per boot of the machine (the flags of
# Debian's own entry: the interpreter is opened at registration, so it also works inside the
# sandboxes' mount namespaces).
binfmt=/proc/sys/fs/binfmt_misc
entry=/usr/lib/binfmt.d/qemu-arm.conf
binfmt_ready() { [ -e "$binfmt/qemu-arm" ] && grep -qx enabled "$binfmt/qemu-arm"; }
register_binfmt() {
  binfmt_ready && return 0
  [ -f "$entry" ] || { echo "no $entry (package qemu-user-static)"; return 1; }
  if [ ! -e "$binfmt/register" ]; then
    $SUDO mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || { echo "binfmt_misc is not mounted and cannot be"; return 1; }
  fi
  if [ -e "$binfmt/qemu-arm" ]; then
    echo 1 | $SUDO tee "$binfmt/qemu-arm" >/dev/null 2>&1 || { echo "cannot enable qemu-arm in binfmt_misc"; return 1; }
  else
    $SUDO tee "$binfmt/register" <"$entry" >/dev/null 2>&1 || { echo "cannot register qemu-arm with binfmt_misc (needs root)"; return 1; }
  fi
  binfmt_ready || { echo "qemu-arm is registered but not enabled"; return 1; }
}

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-armhf.cmake"
cmake --build "$build" -j "$jobs"

if ! why=$(register_binfmt); then
  not_tested "$why"
fi
# One program of the build, run the way the tests run them.
if ! "$build/bin/dpctl" --help >/dev/null 2>&1; then
  not_tested "an armhf program of $build does not run on this machine"
fi
echo "test-armhf: armhf programs run through $(qemu-arm-static --version | head -n 1)"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 "$@"
