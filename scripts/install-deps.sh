#!/usr/bin/env bash
# Installs everything the camera software needs to build, run on a PC and be tested.
# Debian 12 packages only; safe to run again.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # libraries
  libboost-dev libboost-system-dev libboost-thread-dev
  libjsoncpp-dev nlohmann-json3-dev
  libssl-dev zlib1g-dev libsqlite3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # image work of the recognition library and the media SDK stand-in
  libopencv-core-dev libopencv-imgproc-dev
  # neural-processor stand-in (runs host model images)
  libopencv-dnn-dev
  # run-time tools and independent clients used by tests
  python3 socat netcat-openbsd iproute2 util-linux procps psmisc
  sqlite3 openssl coreutils faketime python3-numpy
  # The camera's 32-bit ARM (armhf): cross compiler, the same libraries for the target
  # (Debian multiarch) and user-mode emulation to run its tests (scripts/test-armhf.sh)
  g++-arm-linux-gnueabihf qemu-user-static
  libc6-dev:armhf libboost-dev:armhf libboost-system-dev:armhf libboost-thread-dev:armhf
  libjsoncpp-dev:armhf libssl-dev:armhf zlib1g-dev:armhf libsqlite3-dev:armhf
  libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf
  libopencv-core-dev:armhf libopencv-imgproc-dev:armhf libopencv-dnn-dev:armhf
  # libFuzzer targets
  clang libclang-rt-14-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# The :armhf packages need the architecture enabled once, then a fresh package list.
update=0
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "install-deps: enabling the armhf architecture"
  $SUDO dpkg --add-architecture armhf
  update=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ $update = 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
