#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program against the simulated crate server
# (started here unless a server already answers on 127.0.0.1:11111; stopped when the program exits).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only the program and the crate server: the tests and benchmarks are the test command's business.
cmake --build build -j2 --target vkm58pulsar vkmd vkmd-ctl
vkmd_pid=
if [ -x build/platform/vkmd/vkmd ] && ! (exec 3<>/dev/tcp/127.0.0.1/11111) 2>/dev/null; then
    build/platform/vkmd/vkmd &
    vkmd_pid=$!
    trap 'kill "$vkmd_pid" 2>/dev/null; wait "$vkmd_pid" 2>/dev/null || true' EXIT
    # Wait until it serves, so the program finds the crate at its first look.
    for _ in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/11111) 2>/dev/null && break
        sleep 0.1
    done
fi
build/app/vkm58pulsar "$@"
