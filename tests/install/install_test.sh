#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and uses what was installed the way a user, a
# desktop and another program's developer do: the menu entry and metainfo pass their validators;
# the installed program, started outside any checkout with an empty data home, makes its data
# folder with the sample customers, answers a second start and ends on SIGTERM; DATA_DIR names
# another folder; the example hosts build through pkg-config and run; the libraries export exactly
# what their headers declare exported, and no installed file looks for libraries outside its own
# installation.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR PREFIX LIBDIR SEARCHED COMMAND APP_ID [CFLAGS...]
# (LIBDIR absolute, as configured; SEARCHED ON when the loader looks there by itself, as for
# /usr/lib/<arch>; CFLAGS for the example hosts, a sanitizer's among them).
set -uo pipefail

build=$1 source=$2 prefix=$3 libdir=$4 searched=$5 command=$6 app_id=$7
shift 7
cflags=("$@")

source "$(dirname "$0")/checks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-install-XXXXXX")
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

root=$work/root
if ! DESTDIR=$root cmake --install "$build" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAILED: cmake --install" >&2
    exit 1
fi
bin=$root$prefix/bin
lib=$root$libdir

# ---- The desktop's files --------------------------------------------------------------------------

desktop-file-validate "$root$prefix/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate-tree --no-net "$root$prefix" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli validate-tree: $(cat "$work/appstream.log")"
[ -s "$root$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
png=$root$prefix/share/icons/hicolor/48x48/apps/$app_id.png
expect_eq "the PNG icon's signature, width and height" \
    "$(od -An -tx1 -N8 "$png" 2>/dev/null | tr -d ' ') $(od -An -tu4 --endian=big -j16 -N8 "$png" 2>/dev/null | xargs)" \
    "89504e470d0a1a0a 48 48"

# ---- The installed program ----------------------------------------------------------------------

# A user's session of its own: an empty data home, a home folder and a runtime folder, started
# from a folder that is no checkout.
mkdir -p "$work/data" "$work/home" "$work/run" "$work/tmp" "$work/elsewhere"
chmod 700 "$work/run"
user_env=(env -u DATA_DIR -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_DATA_HOME="$work/data"
    XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen)
# Where the loader finds the public libraries by itself, the DESTDIR has to be named to it; else
# the program's own search path finds them.
[ "$searched" == ON ] && user_env+=(LD_LIBRARY_PATH="$lib")
cd "$work/elsewhere"
"${user_env[@]}" "$bin/$command" 2>"$work/program.err" &
program_pid=$!

# Up once it serves its later starts (its socket is in the runtime folder).
for ((i = 0; i < 600; ++i)); do
    [ -n "$(find "$work/run" -type s)" ] && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$(find "$work/run" -type s)" ]; then
    fail "the installed program did not start: $(cat "$work/program.err")"
else
    # A second start on the same data folder hands over to the running one and ends.
    "${user_env[@]}" timeout 60 "$bin/$command" 2>"$work/second.err"
    expect_eq "exit code of a second start" "$?" 0
    kill -TERM "$program_pid"
    wait "$program_pid"
    expect_eq "exit code on SIGTERM" "$?" $((128 + 15))
    grep -q "Stopped by SIGTERM" "$work/program.err" || fail "no word of the stop: $(cat "$work/program.err")"
fi
program_pid=
expect_eq "what the data home holds" "$(ls -A "$work/data")" "$command"
expect_eq "sample customers in the new data folder" \
    "$(sqlite3 "$work/data/$command/CUSTOMER" 'SELECT count(*), min(NO), max(NO) FROM CUSTOMER' 2>&1)" "500|1|500"
expect_eq "what the program left where it was started" "$(ls -A "$work/elsewhere")" ""
[ -z "$(ls -A "$work/home")" ] || fail "the program wrote into the home folder: $(ls -A "$work/home")"

# DATA_DIR names the folder instead, made and filled the same way; a report's PDF lands where the
# user is.
"${user_env[@]}" DATA_DIR="$work/other" "$bin/$command" --report-pdf customers.pdf 2>"$work/report.err"
expect_eq "exit code of a report into DATA_DIR's customers" "$?" 0
[ -s customers.pdf ] || fail "no PDF where the report was started: $(cat "$work/report.err")"
expect_eq "sample customers in DATA_DIR" \
    "$(sqlite3 "$work/other/CUSTOMER" 'SELECT count(*) FROM CUSTOMER' 2>&1)" 500
cd "$work"

# ---- The example hosts, built through pkg-config against the installed files -------------------

export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$lib/pkgconfig
expected_tag_orders='3 orders tagged, order 1007 among them
by value: 1011 1007 1093
by position: 2026-12-24 counter 3'
expected_match_customers='Smith 1200.00
Smithers 3000.00'
examples=$root$prefix/share/doc/libvelaqbe-dev/examples
for host in tag_orders:v_taglib match_customers:v_qbe; do
    name=${host%%:*} package=${host#*:}
    mkdir -p "$work/$name"
    cd "$work/$name"
    # The run-time finds its libraries in the DESTDIR here; installed, the loader's own paths do.
    # shellcheck disable=SC2046
    if cc -std=c11 -Wall -Wextra -Werror "${cflags[@]}" "$examples/$name.c" \
        $(pkg-config --cflags --libs "$package") -Wl,-rpath,"$lib" -o "$name" 2>"$work/$name.cc"; then
        expected_name=expected_$name
        expect_eq "what $name prints" "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
            XDG_RUNTIME_DIR="$work/run" "./$name" 2>"$work/$name.err")" "${!expected_name}"
    else
        fail "$name does not build through pkg-config $package: $(cat "$work/$name.cc")"
    fi
    cd "$work"
done

# ---- Exports and search paths -------------------------------------------------------------------

# The names a header declares exported (V_..._EXPORT), with the namespace they are declared in.
declared() {
    awk '
        /^[ \t]*#/ { next }
        /^namespace [A-Za-z_0-9]+ \{/ { ns = $2 "::"; next }
        /^\}  \/\/ namespace/ { ns = ""; next }
        /_EXPORT / {
            line = $0
            sub(/\/\/.*/, "", line)
            sub(/.*_EXPORT[ \t]+/, "", line)
            if (match(line, /[A-Za-z_][A-Za-z_0-9]*[ \t]*\(/) == 0)
                match(line, /[A-Za-z_][A-Za-z_0-9]*[ \t]*;/)
            name = substr(line, RSTART, RLENGTH)
            sub(/[ \t(;]+$/, "", name)
            print ns name
        }' "$@" | sort
}
# The names a library exports, without their parameters and version.
exported() {
    nm -D --defined-only --demangle "$1" | awk '$2 != "A" { $1 = $2 = ""; print }' |
        sed -e 's/^ *//' -e 's/@.*//' -e 's/[[(].*//' | sort
}
check_exports() {  # library, headers...
    local library=$1
    shift
    local differ
    differ=$(diff <(declared "$@") <(exported "$library")) ||
        fail "$(basename "$library") exports other names than its headers declare (< declared only, > exported only):
$differ"
    [ -n "$(declared "$@")" ] || fail "no exported name found in $*"
}
check_exports "$lib/libv_taglib.so.1" "$root$prefix/include/v_taglib/v_taglib.h" "$source/v_taglib/tagfiles.h"
check_exports "$lib/libv_qbe.so.1" "$root$prefix/include/v_qbe/v_qbe.h" "$root$prefix/include/v_qbe/match.h"
for l in v_taglib v_qbe; do
    expect_eq "SONAME of $l" "$(readelf -d "$lib/lib$l.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" "lib$l.so.1"
done

# Every installed program and library finds the others relative to where it lies.
while read -r file; do
    if head -c 4 "$file" | grep -q "ELF"; then
        paths=$(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p' | tr ':' '\n')
        for p in $paths; do
            [[ $p == '$ORIGIN'* ]] || fail "$file searches $p"
        done
    fi
done < <(find "$root" -type f)

finish "The installed program, libraries and desktop files work."
