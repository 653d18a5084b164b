#!/usr/bin/env bash
# Installs what is missing, builds the program and the simulated crate server into
# build-package/ (no tests, no benchmarks) and makes their Debian packages there:
# vkm58pulsar_*.deb, vkmd-sim_*.deb and the debug symbols of each in *-dbgsym_*.ddeb.
# Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build-package
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPULSAR_BUILD_TESTS=OFF \
    -DPULSAR_BUILD_BENCH=OFF "$@"
cmake --build "$dir" -j2
(cd "$dir" && cpack -G DEB)
ls -1 "$dir"/*.deb "$dir"/*.ddeb
