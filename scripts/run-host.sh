#!/usr/bin/env bash
# Builds the camera software and boots it on this PC: supervisor in a device sandbox, starting
# every daemon of the host launch list (config/app.host.json). Runs until Ctrl-C.
#   STATE     instance state folder (default: .state/host); kept between runs, like the camera's flash
#   PUBLISH   ports of the camera offered on this PC's loopback (default: "6101 6102 10300"); an
#             entry PC:CAMERA offers camera port CAMERA on PC port PC
#   BUILD_DIR build folder (default: build); any folder, inside the checkout or not
#   NO_BUILD  set to 1 to run what the build folder already holds
# Exit status: 0 after Ctrl-C, non-zero when the camera did not start or stopped by itself.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

build=$(realpath -m "${BUILD_DIR:-build}")
if [ "${NO_BUILD:-0}" != 1 ]; then
  scripts/install-deps.sh
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi
[ -x "$build/firmware/supervisor" ] || { echo "run-host: no firmware in $build/firmware (build first)" >&2; exit 1; }

state=$(realpath -m "${STATE:-.state/host}")
mkdir -p "$state/tmp_app/exec" "$state/log"
cp config/app.host.json "$state/tmp_app/exec/app.json"
rm -f "$state/devbox.pid"

console="$state/log/console.log"
: >"$console"
# supervisor leaves its service running in the background; the sandbox lives as long as the
# sleep that follows it. A launcher that fails ends the sandbox with its status.
scripts/devbox --state "$state" --firmware "$build/firmware" -- \
  bash -c './supervisor -d 1 || exit $?; exec sleep infinity' >>"$console" 2>&1 &
box=$!

publishers=()
cleanup() {
  for p in "${publishers[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$box" 2>/dev/null || true
  wait 2>/dev/null || true
  echo "camera stopped; state kept in $state"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# The camera is up once its launch-list service answers (it starts before the programs).
list_request='{"type":"get_app_launch_cfg"}'
up=0
for _ in $(seq 600); do
  kill -0 "$box" 2>/dev/null || break
  if [ -s "$state/devbox.pid" ] && scripts/devbox-enter "$state" ./dpctl --addr 127.0.0.1:10300 \
       request DP_MSG_SUPERVISOR_CTRL "$list_request" >/dev/null 2>&1; then
    up=1
    break
  fi
  sleep 0.1
done
if [ "$up" != 1 ]; then
  rc=0
  if kill -0 "$box" 2>/dev/null; then
    echo "run-host: the camera did not come up within 60 s; its console ($console) ends with:" >&2
  else
    wait "$box" || rc=$?
    echo "run-host: the camera did not start (status $rc); its console ($console) ends with:" >&2
  fi
  tail -n 20 "$console" | sed 's/^/  | /' >&2
  exit 1
fi
pid=$(cat "$state/devbox.pid")

publish=${PUBLISH-6101 6102 10300}
for entry in $publish; do
  outside=${entry%%:*} inside=${entry##*:}
  socat "TCP-LISTEN:$outside,bind=127.0.0.1,fork,reuseaddr" \
    "EXEC:$root/scripts/devbox-enter $state socat STDIO TCP\:127.0.0.1\:$inside" 2>/dev/null &
  publishers+=($!)
done

# Commands printed below run from the checkout; paths inside it are shown relative.
rel() { case "$1" in "$root"/*) printf '%s' "${1#"$root"/}" ;; *) printf '%s' "$1" ;; esac; }
# The PC port on which a camera port is offered (empty when it is not).
pc_port() {
  for entry in $publish; do [ "${entry##*:}" = "$1" ] && { printf '%s' "${entry%%:*}"; return; }; done
}
addr() { [ "$2" = "$1" ] || printf -- '--addr 127.0.0.1:%s ' "$2"; }
bin=$(rel "$build/bin") st=$(rel "$state")
commands=("scripts/devbox-enter $st ./kvctl list"
          "scripts/devbox-enter $st ./dpctl --addr 127.0.0.1:10300 request DP_MSG_SUPERVISOR_CTRL '$list_request'")
store=$(pc_port 6102) list=$(pc_port 10300)
[ -z "$store" ] || commands+=("$bin/kvctl $(addr 6102 "$store")list")
[ -z "$list" ] || commands+=("$bin/dpctl --addr 127.0.0.1:$list request DP_MSG_SUPERVISOR_CTRL '$list_request'")

cat <<TXT
Camera running in a device sandbox (process $pid).
  console:        $console
  state:          $state  (usr, log, usr_backup, tmp_app, home_admin)
  firmware tree:  $build/firmware  (mounted at /mnt/app/exec)
  on this PC:     ${publish:-no ports} on 127.0.0.1
  try, from $root:
TXT
for c in "${commands[@]}"; do printf '    %s\n' "$c"; done
echo "Ctrl-C stops it."
tail -n +1 -f "$console" &
publishers+=($!)
rc=0
wait "$box" || rc=$?
echo "run-host: the camera stopped by itself (status $rc)" >&2
exit $(( rc == 0 ? 1 : rc ))
