#!/usr/bin/env bash
# Prints the cmake arguments that choose the generator for the build tree $1: Ninja for a new tree
# when it is installed (it starts a target's units before the libraries it links are done); a tree
# made earlier keeps the generator it was made with, and CMAKE_GENERATOR in the environment wins.
set -euo pipefail
if [ -z "${CMAKE_GENERATOR:-}" ] && [ ! -f "$1/CMakeCache.txt" ] && command -v ninja > /dev/null; then
    echo "-G Ninja"
fi
