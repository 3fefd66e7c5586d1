#!/usr/bin/env bash
# The local service's log written by scripts/run stays below its cap however
# much the service writes: a client that opens and closes hundreds of
# connections against a service that logs each one fills several caps' worth.
#   run-log-cap.sh <source folder> <build folder>
set -uo pipefail
root=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A build folder of its own: the real service, and a client that floods it.
fake="$tmp/build"
mkdir -p "$fake/out"
ln -s "$build/out/local-service" "$fake/out/local-service"
cat >"$fake/out/morvia" <<'CLIENT'
#!/usr/bin/env bash
port=$(sed -n 's/^login=//p' "$MORVIA_BUILD_DIR/run-state/local-service.ports")
for _ in $(seq 1 300); do
  exec 3<>"/dev/tcp/127.0.0.1/$port" && exec 3>&-
done
sleep 0.5
CLIENT
chmod +x "$fake/out/morvia"
cat >"$tmp/local.conf" <<CONF
database = $tmp/state.db
seed = $root/service/data/seed.json
debug_log = yes
log_max_bytes = 4096
CONF

output=$(MORVIA_BUILD_DIR="$fake" MORVIA_SKIP_BUILD=1 MORVIA_SERVICE_CONFIG="$tmp/local.conf" DISPLAY=:none MORVIA_HEADLESS=0 \
  bash "$root/scripts/run" 2>&1)
code=$?
log="$fake/run-state/local-service.log"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
[ "$code" -eq 0 ] || fail "scripts/run exited $code: $output"
size=$(stat -c %s "$log" 2>/dev/null || echo missing)
[ "$size" != missing ] && [ "$size" -le 4096 ] || fail "the log is $size bytes, above its cap of 4096"
[ -f "$log.1" ] || fail "no earlier log ($log.1) was kept: the service did not start its log afresh"
[ -f "$log.1" ] && [ "$(stat -c %s "$log.1")" -le 4096 ] || fail "the earlier log is above the cap"
grep -q "connection" "$log" || fail "the log holds none of the latest lines: $(cat "$log")"
if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "scripts/run keeps the service's log below its cap"
