#!/usr/bin/env bash
# A private PostgreSQL server for the tests of the server driver. `start DIR` makes a cluster in
# DIR and starts it, listening only on a Unix socket in DIR (no TCP port), with the role vq
# trusted on that socket alone; `stop DIR` stops it and removes DIR. A start first stops and
# removes what an earlier run left in DIR. `crash DIR` ends the server at once as a power cut
# would, its sessions cut off and nothing shut down in order, and `resume DIR` starts it again on
# what it left, recovering from its log. As root, the server runs as the unprivileged user
# nobody, since the server refuses to run as root.
set -euo pipefail
step=${1:?the step, start or stop}
dir=${2:?the folder of the server}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/pg_ctl" ] || { echo "pg_server: no PostgreSQL server installed (Debian's postgresql)" >&2; exit 1; }

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

crash() {
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
}

stop() {
    crash
    rm -rf "$dir"
}

resume() {
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" start >/dev/null
}

case $step in
    start)
        stop
        mkdir -m 700 "$dir"
        [ "$(id -u)" -ne 0 ] || chown nobody: "$dir"
        as_owner "$bindir/initdb" -D "$dir/data" -U vq -A trust -E UTF8 --locale=C >"$dir/initdb.log"
        resume
        ;;
    stop | crash | resume)
        $step
        ;;
    *)
        echo "pg_server: the step is start, stop, crash or resume, not $step" >&2
        exit 2
        ;;
esac
