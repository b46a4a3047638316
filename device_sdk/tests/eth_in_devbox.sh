#!/usr/bin/env bash
# Runs every Ethernet case in a camera sandbox of its own (a fresh network with its own eth0),
# as a camera would see it. A case that skips counts as a failure here (but for qemu-user's own
# limits in the armhf build).
#   eth_in_devbox.sh DEVBOX TEST_PROGRAM
set -u
devbox=$1 prog=$2
status=0
for t in $("$prog" --gtest_list_tests --gtest_filter='EthTest.*' | awk '/^[^ ]/{s=$1} /^  /{print s $1}'); do
  out=$("$devbox" -- "$prog" --gtest_filter="$t" 2>&1)
  # Under user-mode emulation a case may skip for what the emulator lacks, and only for that.
  if [ -n "${LPR_QEMU_USER:-}" ] && grep -q '^\[  SKIPPED \]' <<<"$out" &&
     grep -qF "qemu-user $LPR_QEMU_USER: " <<<"$out"; then
    echo "skipped under qemu-user in a device sandbox: $t"
    continue
  fi
  if ! grep -q '^\[  PASSED  \] 1 test' <<<"$out" || grep -q '^\[  SKIPPED \]' <<<"$out"; then
    echo "$out"
    echo "FAILED in a device sandbox: $t"
    status=1
  else
    echo "passed in a device sandbox: $t"
  fi
done
exit $status
