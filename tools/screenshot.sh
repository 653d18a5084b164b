#!/usr/bin/env bash
# Refreshes docs/screenshot.png: starts the built program on a virtual X display with a throw-away
# settings file holding a few signals, presses Return (which sets the signal) once the window shows
# the module, and grabs the window while the module plays, at the size and with the docks it
# opens with at a first start on a laptop's 1366 x 768 screen.
# The simulated crate server is started for it (and stopped afterwards) unless one already answers
# on 127.0.0.1:11111. Needs xvfb, imagemagick, x11-utils and xdotool.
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
mkdir -p "$config/Velmar"
# A cycle at 192 kHz: two sines in quadrature, a pulse train, a level and the digital outputs.
cat >"$config/Velmar/VKM58Pulsar.ini" <<'INI'
[Signal]
dacMode=1
echoEn=false
Channels\size=8
Channels\1\En=true
Channels\1\Type=2
Channels\1\Amp=5
Channels\1\Freq=1000
Channels\2\En=true
Channels\2\Type=2
Channels\2\Amp=3
Channels\2\Freq=1000
Channels\2\Pha=90
Channels\3\En=true
Channels\3\Type=1
Channels\3\Amp=2
Channels\3\Freq=500
Channels\3\DutyRatio=4
Channels\4\En=true
Channels\4\Type=0
Channels\4\Offs=1.5
Channels\5\En=false
Channels\6\En=false
Channels\7\En=false
Channels\8\En=false
DigSigs\En=true
INI
if ! (exec 3<>/dev/tcp/127.0.0.1/11111) 2>/dev/null; then
    "$build/platform/vkmd/vkmd" 2>/dev/null &
    vkmd_pid=$!
    for _ in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/11111) 2>/dev/null && break
        sleep 0.1
    done
fi
XDG_CONFIG_HOME=$config xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" bash -c '
    "$0/app/vkm58pulsar" & pid=$!
    for _ in $(seq 50); do
        id=$(xwininfo -root -tree | awk "/\"VKM58Pulsar - 1.7.8\"/ {print \$1; exit}")
        [ -n "$id" ] && break
        sleep 0.2
    done
    sleep 2
    xdotool windowfocus --sync "$id" key Return
    sleep 2
    import -window "$id" docs/screenshot.png
    kill "$pid"; wait "$pid" || true
' "$build"
echo "docs/screenshot.png: $(identify -format "%wx%h" docs/screenshot.png)"
