#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program against the simulated crate server
# (started here unless a server already answers on 127.0.0.1:11111; stopped when the program exits).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
vkmd_pid=
if [ -x build/platform/vkmd/vkmd ] && ! (exec 3<>/dev/tcp/127.0.0.1/11111) 2>/dev/null; then
    build/platform/vkmd/vkmd &
    vkmd_pid=$!
    trap 'kill "$vkmd_pid" 2>/dev/null; wait "$vkmd_pid" 2>/dev/null || true' EXIT
    sleep 0.3
fi
build/app/vkm58pulsar "$@"
