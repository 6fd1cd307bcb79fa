#!/bin/sh
# Two Windows bank-servers on one data directory in one Wine prefix: the
# second says the directory is taken, answers every !bank line with the one
# not-available page and writes nothing, while the first works on; once the
# first has quit, the second's next level load (event 12) brings it up over
# the first's file. A server killed outright leaves no lock behind.
# Usage: wine_lock_test.sh WINE_RUN SERVER.exe MODULE.dll WORK_DIR
set -u
wine_run=$1 server=$2 module=$3 work=$4
failures=0

fail() {
    echo "wine_lock_test: $*" >&2
    failures=$((failures + 1))
}

# How many lines of file $1 are $2; Windows programs end their lines in CRLF.
count_lines() {
    tr -d '\r' <"$1" 2>/dev/null | grep -cxF "$2"
}

# Waits up to 60 s until file $1 holds line $2 at least $3 times (default 1).
wait_for_line() {
    tries=0
    until [ "$(count_lines "$1" "$2")" -ge "${3:-1}" ]; do
        tries=$((tries + 1))
        [ $tries -gt 600 ] && return 1
        sleep 0.1
    done
}

has_part() {
    tr -d '\r' <"$1" 2>/dev/null | grep -qF "$2"
}

rm -rf "$work" && mkdir -p "$work/data" || exit 1
mkfifo "$work/in1" "$work/in2" || exit 1
exec 3<>"$work/in1" 5<>"$work/in2"
ack="page 1: The current limit is: 3000 credits."
refused="page 1: The bank is not available right now."

"$wine_run" "$server" --data "$work/data" --module "$module" <"$work/in1" >"$work/out1" \
    2>"$work/err1" &
first=$!
printf 'join 1 K1 1000 Ann\nsay 1 !bank dp 400\nevent 16\nsay 1 !bank\n' >&3
wait_for_line "$work/out1" "$ack" 2 || fail "the first server did not answer"
printf 'Ann\tK1\t400\r\n' >"$work/expected"
cmp -s "$work/data/mirt_bank.tsv" "$work/expected" || fail "the first server's save is missing"

"$wine_run" "$server" --data "$work/data" --module "$module" <"$work/in2" >"$work/out2" \
    2>"$work/err2" &
second=$!
printf 'join 1 K1 1000 Ann\nsay 1 !bank wd 400\nevent 16\nevent 12\nsay 1 !bank info\n' >&5
wait_for_line "$work/out2" "$refused" 2 || fail "the second server did not refuse"
has_part "$work/out2" "is in use by another bank" || fail "the second server did not say why"
has_part "$work/out2" "$ack" && fail "the second server served a command"
cmp -s "$work/data/mirt_bank.tsv" "$work/expected" || fail "the second server wrote the file"

# The first works on, then quits.
printf 'say 1 !bank wd 150\nevent 16\nquit\n' >&3
wait $first
status=$?
[ $status -eq 0 ] || fail "the first server: exit status $status, expected 0"
printf 'Ann\tK1\t250\r\n' >"$work/expected"
cmp -s "$work/data/mirt_bank.tsv" "$work/expected" || fail "the first server's last save is missing"

# The second comes up at its next level load.
printf 'event 12\nsay 1 !bank info\nquit\n' >&5
wait $second
status=$?
exec 3>&- 5>&-
[ $status -eq 0 ] || fail "the second server: exit status $status, expected 0"
has_part "$work/out2" "is free again and locked for this bank" ||
    fail "the second server did not say it came up"
count=$(count_lines "$work/out2" "page 1: Your account balance is: 250 credits")
[ "$count" -eq 1 ] || fail "the second server did not read the first's file"
cmp -s "$work/data/mirt_bank.tsv" "$work/expected" || fail "the data file changed at the end"
[ -s "$work/err1" ] && fail "the first server wrote errors: $(cat "$work/err1")"
[ -s "$work/err2" ] && fail "the second server wrote errors: $(cat "$work/err2")"

# A killed holder leaves no lock: the next server on the directory serves at once.
mkfifo "$work/in3" || exit 1
exec 6<>"$work/in3"
"$wine_run" "$server" --data "$work/data" --module "$module" <"$work/in3" >"$work/out3" \
    2>"$work/err3" &
killed=$!
printf 'join 1 K1 1000 Ann\nsay 1 !bank dp 100\n' >&6
wait_for_line "$work/out3" "page 1: Your new account balance is: 350 credits" ||
    fail "the server to be killed did not answer"
kill -KILL $killed
wait $killed
exec 6>&-
printf 'join 1 K1 1000 Ann\nsay 1 !bank info\nquit\n' |
    "$wine_run" "$server" --data "$work/data" --module "$module" >"$work/out4" 2>"$work/err4"
status=$?
[ $status -eq 0 ] || fail "the server after the kill: exit status $status, expected 0"
has_part "$work/out4" "is in use by another bank" && fail "the killed server's lock stayed"
count=$(count_lines "$work/out4" "page 1: Your account balance is: 350 credits")
[ "$count" -eq 1 ] || fail "the server after the kill did not serve the killed one's deposit"
[ -s "$work/err4" ] && fail "the server after the kill wrote errors: $(cat "$work/err4")"

[ $failures -eq 0 ] && echo "wine_lock_test: passed"
exit $failures
