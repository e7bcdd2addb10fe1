#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL cluster: a temporary folder, a loopback port, a random
# password; its URL is passed on as VELLORA_TEST_POSTGRES_URL and the cluster is removed afterwards.
# Without PostgreSQL installed the command runs alone (the PostgreSQL test variants then skip).
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
    echo "with-test-postgres: PostgreSQL is not installed; its test variants will skip" >&2
    exec "$@"
fi

dir=$(mktemp -d /tmp/vellora-pg.XXXXXX)
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
    # PostgreSQL refuses to run as root.
    chown postgres:postgres "$dir"
    as_owner=(runuser -u postgres --)
fi
password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
(umask 077 && printf '%s\n' "$password" > "$dir/pwfile")
[ ${#as_owner[@]} -eq 0 ] || chown postgres:postgres "$dir/pwfile"

cleanup() {
    "${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT

"${as_owner[@]}" "$bindir/initdb" -D "$dir/data" -U vellora --pwfile="$dir/pwfile" -A scram-sha-256 >/dev/null
port=""
for _ in 1 2 3 4 5 6 7 8 9 10; do
    candidate=$((20000 + RANDOM % 30000))
    if "${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 start \
        -o "-c listen_addresses=127.0.0.1 -p $candidate -k $dir -c max_connections=400 -c fsync=off -c synchronous_commit=off" \
        >/dev/null 2>&1; then
        port=$candidate
        break
    fi
done
if [ -z "$port" ]; then
    echo "with-test-postgres: the cluster did not start" >&2
    cat "$dir/log" >&2 || true
    exit 1
fi
PGPASSWORD="$password" "$bindir/createdb" -h 127.0.0.1 -p "$port" -U vellora vellora_test
export VELLORA_TEST_POSTGRES_URL="postgresql://vellora:$password@127.0.0.1:$port/vellora_test"
"$@"
