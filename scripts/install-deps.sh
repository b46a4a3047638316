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
  libopencv-dev
  # neural-processor stand-in (runs host model images)
  libopencv-dnn-dev
  # run-time tools and independent clients used by tests
  python3 socat netcat-openbsd iproute2 util-linux procps psmisc
  sqlite3 openssl coreutils faketime python3-numpy
  # synthetic scenes of the detector's accuracy test (plates need a CJK font)
  python3-pil fonts-wqy-zenhei
  # 32-bit ARM compiler: checks that shared-memory layouts match the target's
  g++-arm-linux-gnueabihf
  # libFuzzer targets
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
