#!/bin/sh
# The Windows bank-server killed outright (SIGKILL to its Wine process) in
# the middle of a stream of deposits and saves, under each journal policy:
# the restart shows every acknowledged deposit, at most the ones sent, and no
# journal set aside. The Windows counterpart of the kill tests; the kills are
# not aimed (the Windows build has no fault switch), but timed at random
# within the stream. BANK_CRASH_TRIALS sets the number of kills (default 3).
# Usage: wine_kill_test.sh WINE_RUN SERVER.exe MODULE.dll WORK_DIR
set -u
wine_run=$1 server=$2 module=$3 work=$4
trials=${BANK_CRASH_TRIALS:-3}
failures=0

fail() {
    echo "wine_kill_test: $*" >&2
    failures=$((failures + 1))
}

count_prefix() {
    tr -d '\r' <"$1" 2>/dev/null | grep -c "^$2"
}

rm -rf "$work" && mkdir -p "$work" || exit 1
key=c0ffee00c0ffee00c0ffee00c0ffee01
t=0
while [ $t -lt "$trials" ]; do
    t=$((t + 1))
    case $((t % 3)) in
        0) policy=never ;;
        1) policy=always ;;
        *) policy=50 ;;
    esac
    dir="$work/trial$t"
    mkdir -p "$dir/data"
    printf '[MirtBankSystem]\r\nMirtBankLimit=1000000000\r\nMirtBankJournalSync=%s\r\n' "$policy" \
        >"$dir/data/mirt_bank.ini"
    # Accounts of others, so that each save has lines to write.
    awk 'BEGIN { for (i = 0; i < 2000; i++) printf "Other%d\tfeed%d\t%d\r\n", i, 100000 + i, i + 1 }' \
        >"$dir/data/mirt_bank.tsv"
    mkfifo "$dir/in" || exit 1
    exec 3<>"$dir/in"
    "$wine_run" "$server" --data "$dir/data" --module "$module" <"$dir/in" >"$dir/out" \
        2>"$dir/err" &
    pid=$!
    printf 'join 1 %s 100000 Player1\n' "$key" >&3
    # 60 deposits of 1 credit, a save after every tenth, sent as fast as the
    # pipe takes them; the kill comes after a random share of the answers.
    sent=0
    i=0
    while [ $i -lt 60 ]; do
        i=$((i + 1))
        printf 'say 1 !bank dp 1\n' >&3
        [ $((i % 10)) -eq 0 ] && printf 'event 16\n' >&3
    done
    sent=60
    aim=$(awk -v seed="$$$t" 'BEGIN { srand(seed); print 1 + int(rand() * 59) }')
    tries=0
    while [ "$(count_prefix "$dir/out" "page 1: Your new account balance is")" -lt "$aim" ]; do
        tries=$((tries + 1))
        [ $tries -gt 1200 ] && break
        sleep 0.05
    done
    kill -KILL $pid 2>/dev/null
    wait $pid 2>/dev/null
    exec 3>&-
    acknowledged=$(count_prefix "$dir/out" "page 1: Your new account balance is")
    printf 'join 1 %s 0 Player1\nsay 1 !bank info\nquit\n' "$key" |
        "$wine_run" "$server" --data "$dir/data" --module "$module" >"$dir/out2" 2>"$dir/err2"
    status=$?
    [ $status -eq 0 ] || fail "trial $t ($policy): the restart ended with status $status"
    shown=$(tr -d '\r' <"$dir/out2" | sed -n 's/^page 1: Your account balance is: \([0-9]*\) credits$/\1/p')
    shown=${shown:-0}
    if [ "$shown" -lt "$acknowledged" ] || [ "$shown" -gt "$sent" ]; then
        fail "trial $t ($policy): $acknowledged deposits acknowledged, $sent sent, the restart shows $shown"
    fi
    for kept in "$dir"/data/*damaged* "$dir"/data/*unapplied*; do
        [ -e "$kept" ] && fail "trial $t ($policy): a journal was set aside: $kept"
    done
    [ -s "$dir/err2" ] && fail "trial $t ($policy): the restart wrote errors: $(cat "$dir/err2")"
    echo "wine_kill_test: trial $t ($policy): killed after $acknowledged of $sent acknowledged, restart shows $shown"
done

[ $failures -eq 0 ] && echo "wine_kill_test: passed"
exit $failures
