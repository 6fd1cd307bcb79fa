#!/bin/sh
# The Windows bank-admin under Wine, beside a Windows bank-server in the same
# Wine prefix: a change is refused (exit 3) while the server holds the data
# directory, looking is allowed meanwhile, and once the server has quit the
# change is made in the bank's format and logged, between its intent and its
# outcome; check fails on a side file until it is marked handled.
# Usage: wine_admin_test.sh WINE_RUN SERVER.exe MODULE.dll ADMIN.exe WORK_DIR
set -u
wine_run=$1 server=$2 module=$3 admin=$4 work=$5
failures=0

fail() {
    echo "wine_admin_test: $*" >&2
    failures=$((failures + 1))
}

has_part() {
    tr -d '\r' <"$1" 2>/dev/null | grep -qF "$2"
}

wait_for_part() {
    tries=0
    until has_part "$1" "$2"; do
        tries=$((tries + 1))
        [ $tries -gt 600 ] && return 1
        sleep 0.1
    done
}

rm -rf "$work" && mkdir -p "$work/data" || exit 1
printf 'Ann\tK1\t400\r\nBob\tK2\t5\r\n' >"$work/data/mirt_bank.tsv"
mkfifo "$work/in" || exit 1
exec 3<>"$work/in"
"$wine_run" "$server" --data "$work/data" --module "$module" <"$work/in" >"$work/server.out" \
    2>"$work/server.err" &
holder=$!
wait_for_part "$work/server.out" "Loading Bank System Plugin" || fail "the server did not start"

"$wine_run" "$admin" --data "$work/data" give K1 5 --why "while running" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 3 ] || fail "give while the server runs: exit status $status, expected 3"
has_part "$work/err" "is in use by another bank" || fail "give did not say why: $(cat "$work/err")"
"$wine_run" "$admin" --data "$work/data" --tsv show k1 >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "show while the server runs: exit status $status"
has_part "$work/out" "$(printf 'Ann\tK1\t400\t')" || fail "show: $(cat "$work/out")"

printf 'quit\n' >&3
wait $holder
exec 3>&-
"$wine_run" "$admin" --data "$work/data" give K1 5 --why "after it quit" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "give after the server quit: exit status $status: $(cat "$work/err")"
printf 'Ann\tK1\t405\r\nBob\tK2\t5\r\n' >"$work/expected"
cmp -s "$work/data/mirt_bank.tsv" "$work/expected" || fail "the data file after give"
has_part "$work/data/mirt_bank.admin.log" "$(printf '\tgive\tK1\t400\t405\tafter it quit')" ||
    fail "the admin log: $(cat "$work/data/mirt_bank.admin.log")"

has_part "$work/data/mirt_bank.admin.log" "$(printf '\tintent\t')" &&
    has_part "$work/data/mirt_bank.admin.log" "$(printf '\toutcome\t')" ||
    fail "no intent and outcome lines: $(cat "$work/data/mirt_bank.admin.log")"

# check fails while a side file holds lines the bank does not have, and
# passes once it is marked handled.
printf 'Cy\tK3\t1,000\r\n' >"$work/data/mirt_bank.rejected"
"$wine_run" "$admin" --data "$work/data" check >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "check with mirt_bank.rejected: exit status $status, expected 1"
"$wine_run" "$admin" --data "$work/data" handled mirt_bank.rejected --why "taken in" \
    >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "handled: exit status $status: $(cat "$work/err")"
[ -f "$work/data/mirt_bank.handled/mirt_bank.rejected" ] || fail "handled did not move the file"
"$wine_run" "$admin" --data "$work/data" check >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "check after handled: exit status $status: $(cat "$work/out")"

[ $failures -eq 0 ] && echo "wine_admin_test: passed"
exit $failures
