#!/usr/bin/env bash
# scripts/run must not report the local service as started when it is not:
# with a port already taken, or a bad setting, it fails with the service's own
# message and never goes on to the client.
#   run-service-failure.sh <source folder> <build folder>
set -uo pipefail
root=$1
build=$2
service="$build/out/local-service"
tmp=$(mktemp -d)
blocker=
cleanup() {
  [ -n "$blocker" ] && kill "$blocker" 2>/dev/null && wait "$blocker" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A first service takes free ports; its login port is the one taken below.
cat >"$tmp/first.conf" <<CONF
database = $tmp/first.db
seed = $root/service/data/seed.json
CONF
"$service" --config "$tmp/first.conf" --ports-file "$tmp/first.ports" >"$tmp/first.log" 2>&1 &
blocker=$!
for _ in $(seq 1 200); do [ -f "$tmp/first.ports" ] && break; sleep 0.1; done
taken=$(sed -n 's/^login=//p' "$tmp/first.ports")
[ -n "$taken" ] || { echo "the first service did not start: $(cat "$tmp/first.log")" >&2; exit 1; }

# name | settings | what the output must hold
cases=(
  "port taken|login_port = $taken|Address already in use"
  "bad setting|login_port = 99999|99999 is outside 0..65535"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name setting expected <<<"$c"
  printf 'database = %s\nseed = %s\n%s\n' "$tmp/second.db" "$root/service/data/seed.json" "$setting" >"$tmp/second.conf"
  output=$(MORVIA_BUILD_DIR="$build" MORVIA_SKIP_BUILD=1 MORVIA_HEADLESS=1 MORVIA_SERVICE_CONFIG="$tmp/second.conf" \
    bash "$root/scripts/run" 2>&1)
  code=$?
  [ "$code" -ne 0 ] || fail "$name: scripts/run exited 0"
  grep -qF "$expected" <<<"$output" || fail "$name: the service's message \"$expected\" is missing from: $output"
  grep -q "local service started" <<<"$output" && fail "$name: reported the service as started: $output"
  grep -q "main window is up" <<<"$output" && fail "$name: went on to the client: $output"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "scripts/run reports a local service that does not start: all cases passed"
