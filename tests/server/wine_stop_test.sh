#!/bin/sh
# Ctrl-C to the Windows bank-server under Wine, which turns a SIGINT into the
# console's Ctrl-C event: one ends the run as quit does (exit status 130, every
# acknowledged deposit saved); a second while the first is held up ends it at
# once (exit status 3, nothing saved).
# Usage: wine_stop_test.sh WINE_RUN SERVER.exe MODULE.dll WORK_DIR
set -u
wine_run=$1 server=$2 module=$3 work=$4
failures=0

fail() {
    echo "wine_stop_test: $*" >&2
    failures=$((failures + 1))
}

# Whether file $1 holds line $2; Windows programs end their lines in CRLF.
has_line() {
    tr -d '\r' <"$1" 2>/dev/null | grep -qxF "$2"
}

# Waits up to 60 s for a line in a file.
wait_for_line() {
    tries=0
    until has_line "$1" "$2"; do
        tries=$((tries + 1))
        [ $tries -gt 600 ] && return 1
        sleep 0.1
    done
}

# Starts the server on a fresh data directory, its input on a FIFO held open
# here (fd 3) so that it never ends; standard output goes to $1.
start_server() {
    rm -rf "$work/data" "$work/input" && mkdir -p "$work/data" || exit 1
    mkfifo "$work/input" || exit 1
    exec 3<>"$work/input"
    "$wine_run" "$server" --data "$work/data" --module "$module" <"$work/input" >"$1" \
        2>"$work/stderr" &
    pid=$!
}

rm -rf "$work" && mkdir -p "$work" || exit 1
ack="page 1: The current limit is: 3000 credits."

# One Ctrl-C while the server waits for input.
out="$work/out"
start_server "$out"
printf 'join 1 K1 1000 Ann\nsay 1 !bank dp 400\n' >&3
if ! wait_for_line "$out" "$ack"; then
    fail "no reply to the deposit"
fi
[ -e "$work/data/mirt_bank.tsv" ] && fail "saved before the stop"
kill -INT $pid
wait $pid
status=$?
exec 3>&-
[ $status -eq 130 ] || fail "one Ctrl-C: exit status $status, expected 130"
has_line "$out" "Un-Loading Bank System Plugin by Mirt version 0.9" || fail "one Ctrl-C: no unload"
printf 'Ann\tK1\t400\r\n' >"$work/expected"
cmp -s "$work/data/mirt_bank.tsv" "$work/expected" ||
    fail "one Ctrl-C: the data file is not the acknowledged deposit"

# Two: standard output is a FIFO read here only up to a point, so the server
# blocks writing long lines and the first stop cannot finish.
rm -f "$work/output"
mkfifo "$work/output" || exit 1
exec 4<>"$work/output"
start_server "$work/output"
name=$(printf '%01000d' 0)
{
    printf 'join 1 K1 1000 Ann\nsay 1 !bank dp 400\njoin 3 K3 1 %s\n' "$name"
    i=0
    while [ $i -lt 200 ]; do
        echo players
        i=$((i + 1))
    done
} >&3
while IFS= read -r line <&4; do
    case "$line" in "player 3 "*) break ;; esac
done
sleep 2 # the rest fills the pipe long before this
kill -INT $pid
sleep 1
kill -INT $pid
wait $pid
status=$?
exec 3>&- 4>&-
[ $status -eq 3 ] || fail "two Ctrl-C: exit status $status, expected 3"
[ -e "$work/data/mirt_bank.tsv" ] && fail "two Ctrl-C: saved, so the second did not end it at once"

[ $failures -eq 0 ] && echo "wine_stop_test: passed"
exit $failures
