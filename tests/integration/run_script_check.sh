#!/usr/bin/env bash
# scripts/run's server start: the data folder ends private, the server's own start lines and
# warnings reach the terminal (and nothing after its start), a server that fails shows why, a
# second start on a data folder in use says so and leaves the running server and its log alone,
# and stop_server ends it. Argument: the orvel-server binary.
set -euo pipefail
server=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'stop_server; rm -rf "$work"' EXIT
# shellcheck source=../../scripts/run
source "$root/scripts/run"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The real server, its data folder open to others at first.
mkdir -m 755 "$work/data"
start_server "$server" "$work/data" local "$work/server.log" 2>"$work/terminal" ||
  fail "the server did not start: $(cat "$work/terminal")"
mode=$(stat -c %a "$work/data")
[ "$mode" = 700 ] || fail "the data folder has mode $mode"
grep -q '^scripts/run: orvel-server: speech engine local' "$work/terminal" ||
  fail "the start lines are not on the terminal: $(cat "$work/terminal")"
curl -fsS "http://127.0.0.1:$server_port/healthz" >/dev/null || fail "no answer on $server_port"
pid=$server_pid
port=$server_port

# A second start on the same data folder: refused with its reason, the first server and its
# log untouched.
cp "$work/server.log" "$work/server.log.before"
status=0
start_server "$server" "$work/data" local "$work/server.log" 2>"$work/terminal-again" || status=$?
[ "$status" = 3 ] || fail "a second start on a data folder in use answered $status: $(cat "$work/terminal-again")"
grep -q "^scripts/run: orvel-server: data folder: $work/data is in use by another process (pid $pid)" \
  "$work/terminal-again" || fail "the refusal is not on the terminal: $(cat "$work/terminal-again")"
[ -z "$server_pid" ] || fail "a refused start left server_pid $server_pid"
head -c "$(stat -c %s "$work/server.log.before")" "$work/server.log" | cmp -s - "$work/server.log.before" ||
  fail "the running server's log was replaced"
[ ! -e "$work/server.log.starting" ] || fail "the refused start left its log behind"
curl -fsS "http://127.0.0.1:$port/healthz" >/dev/null || fail "the first server stopped answering"
server_pid=$pid
stop_server
! kill -0 "$pid" 2>/dev/null || fail "the server still runs"

# A server that warns about its data: the warning reaches the terminal, what it says once
# started stays in its log.
cat >"$work/warning-server" <<'SERVER'
#!/bin/sh
echo "orvel-server: warning: other users can open the data folder /x; consider chmod 700" >&2
echo "orvel-server listening on 127.0.0.1:4321 data=/x" >&2
echo "orvel-server: a later line" >&2
exec sleep 60
SERVER
chmod +x "$work/warning-server"
start_server "$work/warning-server" "$work/data2" local "$work/warning.log" 2>"$work/terminal2" ||
  fail "the warning server did not start"
[ "$server_port" = 4321 ] || fail "port $server_port"
grep -qx 'scripts/run: orvel-server: warning: other users can open the data folder /x; consider chmod 700' \
  "$work/terminal2" || fail "the warning is not on the terminal: $(cat "$work/terminal2")"
for _ in $(seq 1 50); do
  grep -q 'a later line' "$work/warning.log" && break
  sleep 0.1
done
grep -q 'a later line' "$work/warning.log" || fail "the log misses the server's later lines"
! grep -q 'a later line' "$work/terminal2" || fail "the terminal shows the server's later lines"
stop_server

# A server that cannot start: why, on the terminal.
cat >"$work/failing-server" <<'SERVER'
#!/bin/sh
echo "orvel-server: data folder: cannot create /x" >&2
exit 1
SERVER
chmod +x "$work/failing-server"
if start_server "$work/failing-server" "$work/data3" local "$work/failing.log" 2>"$work/terminal3"; then
  fail "a failed start was taken for a start"
fi
grep -q 'cannot create /x' "$work/terminal3" || fail "the failure is not on the terminal"
server_pid=""
echo "PASS"
