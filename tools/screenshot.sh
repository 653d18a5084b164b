#!/usr/bin/env bash
# Refreshes docs/screenshot.png: starts the built program on a virtual X display with a throw-away
# settings directory and grabs its window once it shows the module. The simulated crate server is
# started for it (and stopped afterwards) unless one already answers on 127.0.0.1:11111.
# Needs xvfb, imagemagick and x11-utils.
# Usage: tools/screenshot.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
config=$(mktemp -d)
vkmd_pid=
cleanup() {
    rm -rf "$config"
    if [ -n "$vkmd_pid" ]; then kill "$vkmd_pid" 2>/dev/null; wait "$vkmd_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
if ! (exec 3<>/dev/tcp/127.0.0.1/11111) 2>/dev/null; then
    "$build/platform/vkmd/vkmd" 2>/dev/null &
    vkmd_pid=$!
    for _ in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/11111) 2>/dev/null && break
        sleep 0.1
    done
fi
XDG_CONFIG_HOME=$config xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" bash -c '
    "$0/app/vkm58pulsar" & pid=$!
    for _ in $(seq 50); do
        id=$(xwininfo -root -tree | awk "/\"VKM58Pulsar - 1.7.8\"/ {print \$1; exit}")
        [ -n "$id" ] && break
        sleep 0.2
    done
    sleep 2
    import -window "$id" docs/screenshot.png
    kill "$pid"; wait "$pid" || true
' "$build"
echo "docs/screenshot.png: $(identify -format "%wx%h" docs/screenshot.png)"
