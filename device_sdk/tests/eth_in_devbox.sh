#!/usr/bin/env bash
# Runs every Ethernet case in a camera sandbox of its own (a fresh network with its own eth0),
# as a camera would see it. A case that skips counts as a failure here.
#   eth_in_devbox.sh DEVBOX TEST_PROGRAM
set -u
devbox=$1 prog=$2
status=0
for t in $("$prog" --gtest_list_tests --gtest_filter='EthTest.*' | awk '/^[^ ]/{s=$1} /^  /{print s $1}'); do
  out=$("$devbox" -- "$prog" --gtest_filter="$t" 2>&1)
  if ! grep -q '^\[  PASSED  \] 1 test' <<<"$out" || grep -q '^\[  SKIPPED \]' <<<"$out"; then
    echo "$out"
    echo "FAILED in a device sandbox: $t"
    status=1
  else
    echo "passed in a device sandbox: $t"
  fi
done
exit $status
