#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $VELLORA_BUILD_DIR), passing any
# extra arguments to CMake. VELLORA_JOBS limits the parallel compile jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VELLORA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${VELLORA_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build_dir" --parallel "${VELLORA_JOBS:-$(nproc)}"
