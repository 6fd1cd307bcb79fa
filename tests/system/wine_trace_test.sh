#!/bin/sh
# The Windows bank-server's durability at its kernel32 calls, read from Wine's
# relay trace (WINEDEBUG=+relay): under always, no answer is written while a
# journal write waits for its FlushFileBuffers; each save's MoveFileExA asks
# for MOVEFILE_WRITE_THROUGH, after the temporary file and the journal's save
# record were flushed; every file the bank appends to or saves (journal,
# history, rejected lines, temporary file) is flushed before its handle is
# closed; under a grouped policy nothing is left unflushed at unload. The
# Windows counterpart of durability_trace_test.
# Usage: wine_trace_test.sh WINE_RUN SERVER.exe MODULE.dll WORK_DIR
set -u
wine_run=$1 server=$2 module=$3 work=$4
failures=0
key=c0ffee00c0ffee00c0ffee00c0ffee01

fail() {
    echo "wine_trace_test: $*" >&2
    failures=$((failures + 1))
}

# Reads a relay trace on standard input; prints one line per broken rule and
# a summary line "checked: N answers, M replaces, K closes".
check_trace() {
    awk -v strict="$1" '
    function base(path,   n, parts) { n = split(path, parts, /\\\\|\//); return parts[n] }
    function kept(name) {
        return name ~ /^mirt_bank\.(journal|history|rejected|tsv\.tmp)$/
    }
    /Call KERNEL32\.CreateFileA\(/ {
        match($0, /"[^"]*"/); creating = base(substr($0, RSTART + 1, RLENGTH - 2)); next
    }
    /Ret  KERNEL32\.CreateFileA\(\)/ {
        match($0, /retval=[0-9a-f]+/); h = substr($0, RSTART + 7, RLENGTH - 7)
        if (h != "ffffffff") { name[h] = creating }
        next
    }
    /Call KERNEL32\.WriteFile\(/ {
        split(substr($0, index($0, "WriteFile(") + 10), a, ","); h = a[1]
        if ((h in name) && name[h] == "mirt_bank.journal") {
            # By size: a save record is 0x21 bytes, a header less than 0x40, a
            # change of this session (a 32-digit key) 0x40 or more. A header,
            # or a save record with no change since it, may wait for the next
            # flush: losing it loses nothing.
            if (a[3] == "00000021") { if (changes) dirty[name[h]] = 1 }
            else if (a[3] < "00000040") changes = 0
            else { changes = 1; dirty[name[h]] = 1 }
            next
        }
        if (h in name) { dirty[name[h]] = 1; next }
        # A write to no file of the bank: an answer on standard output.
        answers++
        if (strict && dirty["mirt_bank.journal"]) print "an answer while a journal write waits for its flush"
        next
    }
    /Call KERNEL32\.FlushFileBuffers\(/ {
        split(substr($0, index($0, "FlushFileBuffers(") + 17), a, ")"); flushing = a[1]; next
    }
    /Ret  KERNEL32\.FlushFileBuffers\(\) retval=00000001/ {
        if (flushing in name) dirty[name[flushing]] = 0; next
    }
    /Call KERNEL32\.MoveFileExA\(/ {
        if ($0 !~ /mirt_bank\.tsv\.tmp"/) next
        replaces++
        # The flags, in hex: MOVEFILE_WRITE_THROUGH is 8, in the last digit.
        n = split($0, a, ","); split(a[n], f, ")")
        digit = index("0123456789abcdef", substr(f[1], length(f[1]), 1)) - 1
        if (digit < 8) print "a save replace without MOVEFILE_WRITE_THROUGH: " $0
        if (dirty["mirt_bank.tsv.tmp"]) print "a save replace of an unflushed temporary file"
        if (dirty["mirt_bank.journal"]) print "a save replace before the save record was flushed"
        next
    }
    /Call KERNEL32\.CloseHandle\(/ {
        split(substr($0, index($0, "CloseHandle(") + 12), a, ")"); h = a[1]
        if (h in name) {
            closes++
            if (kept(name[h]) && dirty[name[h]]) print name[h] " closed with writes unflushed"
            delete name[h]
        }
        next
    }
    END {
        if (dirty["mirt_bank.journal"]) print "the journal unflushed at the end"
        printf "checked: %d answers, %d replaces, %d closes\n", answers, replaces, closes
    }'
}

run_traced() {  # POLICY COMMANDS DIR
    mkdir -p "$3/data"
    printf '[MirtBankSystem]\r\nMirtBankJournalSync=%s\r\n' "$1" >"$3/data/mirt_bank.ini"
    printf 'Other\tfeed0001\t5\r\nnot an account line\r\n' >"$3/data/mirt_bank.tsv"
    printf '%s' "$2" | WINEDEBUG=+relay "$wine_run" "$server" --data "$3/data" --module "$module" \
        >"$3/out" 2>"$3/trace" || fail "$1: the server failed"
    grep -qF "kept in" "$3/out" || fail "$1: the rejected line was not kept"
}

rm -rf "$work" && mkdir -p "$work" || exit 1
session="join 1 $key 100000 Player1
say 1 !bank dp 10
say 1 !bank dp 20
event 16
say 1 !bank wd 5
quit
"
run_traced always "$session" "$work/always"
result=$(check_trace 1 <"$work/always/trace")
echo "$result" | grep -v '^checked:' | while read -r line; do echo "wine_trace_test: always: $line" >&2; done
echo "$result" | grep -q -v '^checked:' && failures=$((failures + 1))
echo "wine_trace_test: always: $(echo "$result" | grep '^checked:')"
echo "$result" | grep -q "checked: [1-9][0-9]* answers, [2-9] replaces" || fail "always: too little traced"

run_traced 86400000 "$session" "$work/grouped"
result=$(check_trace 0 <"$work/grouped/trace")
echo "$result" | grep -v '^checked:' | while read -r line; do echo "wine_trace_test: grouped: $line" >&2; done
echo "$result" | grep -q -v '^checked:' && failures=$((failures + 1))
echo "wine_trace_test: grouped: $(echo "$result" | grep '^checked:')"

[ $failures -eq 0 ] && echo "wine_trace_test: passed"
exit $failures
