#!/usr/bin/env bash
# Set-up command 1: installs what is missing, builds, and starts the app. Without a display it
# starts under a virtual one (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" ./build/runner/vellora "$@"
fi
exec ./build/runner/vellora "$@"
