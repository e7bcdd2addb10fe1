#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $VELLORA_BUILD_DIR), passing any
# extra arguments to CMake. VELLORA_JOBS limits the parallel compile jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VELLORA_BUILD_DIR:-build}"
# Resources carry a fixed modification time instead of the checkout's, so the compiler cache
# serves a fresh clone's resource sources too.
export QT_RCC_SOURCE_DATE_OVERRIDE="${QT_RCC_SOURCE_DATE_OVERRIDE:-1}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${VELLORA_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build_dir" --parallel "${VELLORA_JOBS:-$(nproc)}"
