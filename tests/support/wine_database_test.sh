#!/bin/sh
# Runs a Windows database test program under Wine against a throwaway
# PostgreSQL server on this machine: initdb into a fresh folder, the server
# listening on 127.0.0.1 only (a free port), password logins over TCP from
# 127.0.0.1 only, run as an unprivileged user when this runs as root, stopped
# and removed when the program ends. The program finds the server in
# BANK_TEST_DATABASE, the random password in the file PGPASSFILE names,
# libpq.dll on Wine's PATH, and where to ask for a backend to be stopped or
# resumed in BANK_TEST_DATABASE_CONTROL. Without the DLL or the server
# binaries it runs with none of them and skips its database tests, saying why.
# Usage: wine_database_test.sh WINE_RUN LIBPQ_DIR PROGRAM.exe [ARGS...]
set -u
wine_run=$1 libpq=$2 program=$3
shift 3
binaries=${BANK_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}

say() { echo "wine_database_test: $*"; }

if [ ! -f "$libpq/libpq.dll" ]; then
    say "no libpq.dll in $libpq (.ci/build-windows-libpq builds it)"
    unset BANK_TEST_DATABASE
    exec "$wine_run" "$program" "$@"
fi
if [ ! -x "$binaries/pg_ctl" ] || [ ! -x "$binaries/initdb" ]; then
    say "PostgreSQL server binaries not found in $binaries (set BANK_POSTGRES_BIN)"
    unset BANK_TEST_DATABASE
    exec "$wine_run" "$program" "$@"
fi

folder=$(mktemp -d /tmp/mirt_bank_wine_pg_XXXXXX) || exit 1
data=$folder/data
as_server=""
if [ "$(id -u)" -eq 0 ]; then
    user=${BANK_POSTGRES_USER:-nobody}
    as_server="setpriv --reuid=$(id -u "$user") --regid=$(id -g "$user") --clear-groups"
    chown "$user" "$folder" || exit 1
fi
chmod 700 "$folder"

watcher=""
stop() {
    [ -z "$watcher" ] || kill "$watcher" 2>/dev/null
    $as_server "$binaries/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$folder"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# A fresh random password for the one role, never on a command line.
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
(umask 077 && printf '%s\n' "$password" >"$folder/password")
[ -z "$as_server" ] || chown "$user" "$folder/password"
if ! (cd "$folder" && $as_server "$binaries/initdb" -D "$data" -U bank --pwfile="$folder/password" \
        --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --no-locale --no-sync \
        >"$folder/initdb.log" 2>&1); then
    say "initdb failed: $(tail -5 "$folder/initdb.log")"
    exit 1
fi
rm -f "$folder/password"
# The unix socket only in the server's own folder; TCP only from 127.0.0.1.
printf 'local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n' >"$data/pg_hba.conf"

# A port nobody uses: tried until the server starts on one (in the file, the
# last value wins).
started=""
for attempt in 1 2 3 4 5 6 7 8; do
    port=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 20000 + 30000 ))
    {
        echo "port = $port"
        echo "unix_socket_directories = '$folder'"
        echo "listen_addresses = '127.0.0.1'"
        echo "max_connections = 100"
        echo "fsync = off"
        echo "shared_buffers = 16MB"
    } >>"$data/postgresql.conf"
    if (cd "$folder" && $as_server "$binaries/pg_ctl" -D "$data" -l "$folder/server.log" -w \
            -t 60 start >"$folder/pg_ctl.log" 2>&1); then
        started=yes
        break
    fi
done
if [ -z "$started" ]; then
    say "the PostgreSQL server did not start: $(tail -5 "$folder/server.log" 2>/dev/null)"
    exit 1
fi

# Requests from the program to stop or resume one backend (it cannot signal
# a Linux process itself): "STOP PID" or "CONT PID" in NAME.request, answered
# in NAME.answer. Only a child of this server's postmaster is signalled.
control=$folder/control
mkdir "$control" || exit 1
answer_requests() {
    postmaster=$(head -n 1 "$data/postmaster.pid")
    while :; do
        for request in "$control"/*.request; do
            [ -f "$request" ] || continue
            read -r signal pid <"$request" || true
            answer=refused
            case "$signal:$pid" in
            STOP:[0-9]*|CONT:[0-9]*)
                case "$pid" in *[!0-9]*) pid="" ;; esac
                parent=$(sed 's/.*) [^ ]* \([0-9]*\).*/\1/' "/proc/$pid/stat" 2>/dev/null)
                if [ -n "$pid" ] && [ "$parent" = "$postmaster" ] && kill -s "$signal" "$pid"; then
                    answer=done
                fi
                ;;
            esac
            name=${request%.request}
            echo "$answer" >"$name.answer.tmp" && mv "$name.answer.tmp" "$name.answer"
            rm -f "$request"
        done
        sleep 0.02
    done
}
answer_requests &
watcher=$!

# The password in libpq's password file, not in the connection text, so that
# the texts the tests write themselves log in too.
(umask 077 && printf '127.0.0.1:*:*:bank:%s\nlocalhost:*:*:bank:%s\n' "$password" \
    "$password" >"$folder/passfile")
PGPASSFILE="Z:$(echo "$folder/passfile" | tr / '\\')"
BANK_TEST_DATABASE="host=127.0.0.1 port=$port user=bank"
BANK_TEST_DATABASE_CONTROL="Z:$(echo "$control" | tr / '\\')"
export PGPASSFILE BANK_TEST_DATABASE BANK_TEST_DATABASE_CONTROL
# Wine looks for DLLs on its PATH after the program's own folder.
WINEPATH="Z:$(echo "$libpq" | tr / '\\')${WINEPATH:+;$WINEPATH}"
export WINEPATH
"$wine_run" "$program" "$@"
status=$?
exit $status
