#!/usr/bin/env bash
# Refreshes docs/screenshot.png: starts the built program on a virtual X display with a throw-away
# settings directory and grabs its window. Needs xvfb, imagemagick and x11-utils.
# Usage: tools/screenshot.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME=$config xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" bash -c '
    "$0/app/vkm58pulsar" & pid=$!
    for _ in $(seq 50); do
        id=$(xwininfo -root -tree | awk "/\"VKM58Pulsar - 1.7.8\"/ {print \$1; exit}")
        [ -n "$id" ] && break
        sleep 0.2
    done
    sleep 1
    import -window "$id" docs/screenshot.png
    kill "$pid"; wait "$pid" || true
' "$build"
echo "docs/screenshot.png: $(identify -format "%wx%h" docs/screenshot.png)"
