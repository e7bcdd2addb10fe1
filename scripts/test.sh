#!/usr/bin/env bash
# Set-up command 2: installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
# The Worker tests run against the real Codex CLI; without it they fail in CI and skip elsewhere,
# so in CI (CI set, and not "0" or "false") a failed install stops here.
if ! ./scripts/install-test-codex.sh >/dev/null; then
    case "${CI:-}" in
        ""|0|[Ff][Aa][Ll][Ss][Ee])
            echo "warning: the Codex CLI for the Worker tests could not be installed; they will skip" >&2 ;;
        *)
            echo "error: the Codex CLI for the Worker tests could not be installed" >&2
            exit 1 ;;
    esac
fi
cd build
# The server tests also run against a throwaway PostgreSQL cluster.
../scripts/with-test-postgres.sh ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
