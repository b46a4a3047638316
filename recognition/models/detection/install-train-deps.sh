#!/usr/bin/env bash
# Installs what training the detector needs (CI never trains). Debian 12 packages; safe to run
# again.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends python3 python3-numpy python3-torch python3-pil fonts-wqy-zenhei
