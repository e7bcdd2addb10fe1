#!/usr/bin/env bash
# Set-up command 2: installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
# The Worker tests run against the real Codex CLI; without it they fail in CI and skip elsewhere.
if ! ./scripts/install-test-codex.sh >/dev/null; then
    echo "warning: the Codex CLI for the Worker tests could not be installed" >&2
fi
cd build
# The server tests also run against a throwaway PostgreSQL cluster.
../scripts/with-test-postgres.sh ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
