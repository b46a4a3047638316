#!/usr/bin/env bash
# Builds the camera software and boots it on this PC: supervisor in a device sandbox, starting
# every daemon of the host launch list (config/app.host.json). Runs until Ctrl-C.
#   STATE     instance state folder (default: .state/host); kept between runs, like the camera's flash
#   PUBLISH   ports of the camera offered on this PC's loopback (default: "6101 6102 10300"); an
#             entry PC:CAMERA offers camera port CAMERA on PC port PC
#   BUILD_DIR build folder (default: build)
#   NO_BUILD  set to 1 to run what the build folder already holds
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

state=$(realpath -m "${STATE:-.state/host}")
mkdir -p "$state/tmp_app/exec" "$state/log"
cp config/app.host.json "$state/tmp_app/exec/app.json"

console="$state/log/console.log"
: >"$console"
# supervisor leaves its service running in the background; the sandbox lives as long as the
# sleep that follows it.
scripts/devbox --state "$state" --firmware "$build/firmware" -- bash -c './supervisor -d 1; exec sleep infinity' >>"$console" 2>&1 &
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

for _ in $(seq 100); do [ -s "$state/devbox.pid" ] && break; sleep 0.1; done
pid=$(cat "$state/devbox.pid")
publish=${PUBLISH-6101 6102 10300}
for entry in $publish; do
  outside=${entry%%:*} inside=${entry##*:}
  socat "TCP-LISTEN:$outside,bind=127.0.0.1,fork,reuseaddr" \
    "EXEC:$root/scripts/devbox-enter $state socat STDIO TCP\:127.0.0.1\:$inside" 2>/dev/null &
  publishers+=($!)
done

cat <<TXT
Camera running in a device sandbox (process $pid).
  console:        $console
  state:          $state  (usr, log, usr_backup, tmp_app, home_admin)
  firmware tree:  $build/firmware  (mounted at /mnt/app/exec)
  on this PC:     ${publish:-no ports} on 127.0.0.1
  inside:         scripts/devbox-enter $state ./kvctl list
                  scripts/devbox-enter $state ./dpctl request DP_MSG_SUPERVISOR_CTRL '{"type":"get_app_launch_cfg"}'
Ctrl-C stops it.
TXT
tail -n +1 -f "$console" &
publishers+=($!)
wait "$box"
