#!/bin/sh
# The cleanup fixture of the database tests: after they have all ended, stops
# every PostgreSQL server one of them started and left behind (a test program
# killed by its time limit runs no handler), resuming first any backend it had
# stopped, and removes the server's folder. Only servers whose owner note
# names this build (argument 1) and whose program has gone are touched, so the
# runs of other builds on the machine keep theirs.
tag="$1"
[ -n "$tag" ] || { echo "usage: postgres_cleanup.sh BUILD_DIR" >&2; exit 2; }
left=0
for dir in /tmp/mirt_bank_pg_*; do
    [ -f "$dir/owner" ] || continue
    owner_tag=$(sed -n 1p "$dir/owner")
    owner_pid=$(sed -n 2p "$dir/owner")
    [ "$owner_tag" = "$tag" ] || continue
    if [ -n "$owner_pid" ] && kill -0 "$owner_pid" 2>/dev/null; then
        continue  # its program still runs (and stops it itself)
    fi
    postmaster=$(sed -n 1p "$dir/data/postmaster.pid" 2>/dev/null)
    if [ -n "$postmaster" ] && kill -0 "$postmaster" 2>/dev/null; then
        # A stopped backend would hold the shutdown up: resume them all.
        for child in $(ps -o pid= --ppid "$postmaster"); do kill -CONT "$child" 2>/dev/null; done
        kill -CONT "$postmaster" 2>/dev/null
        kill -QUIT "$postmaster" 2>/dev/null  # PostgreSQL's immediate shutdown
        waited=0
        while kill -0 "$postmaster" 2>/dev/null && [ "$waited" -lt 30 ]; do
            sleep 1
            waited=$((waited + 1))
        done
        kill -KILL "$postmaster" 2>/dev/null
        echo "postgres_cleanup: stopped the server a killed test left in $dir"
        left=$((left + 1))
    fi
    rm -rf "$dir"
done
echo "postgres_cleanup: $left servers left running were stopped"
