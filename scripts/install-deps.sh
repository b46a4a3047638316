#!/usr/bin/env bash
# Installs everything the camera software needs to build, run on a PC and be tested.
# Debian 12 packages only (listed in scripts/deps/); safe to run again.
set -euo pipefail

# The lists live in scripts/deps/*.list, one file per area.
deps=$(dirname "${BASH_SOURCE[0]}")/deps
mapfile -t PACKAGES < <(sed 's/#.*//' "$deps"/*.list | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)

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
