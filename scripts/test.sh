#!/usr/bin/env bash
# Set-up command 2: installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
cd build
# The server tests also run against a throwaway PostgreSQL cluster.
../scripts/with-test-postgres.sh ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
