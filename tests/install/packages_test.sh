#!/usr/bin/env bash
# Makes the Debian packages of a build configured for /usr and checks them as a distribution
# would: lintian finds no error, every installed file is in exactly one package, the libraries'
# packages declare their shared libraries, and the dependencies on Debian's own packages were
# found by dpkg-shlibdeps.
# Usage: packages_test.sh BUILD_DIR VERSION PACKAGE...   (the packages in the order of
# the install components: the program, the tag library, the match engines, the -dev package)
set -uo pipefail

build=$1 version=$2
shift 2
packages=("$@")

source "$(dirname "$0")/checks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! (cd "$build" && cpack -B "$work/debs") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAILED: cpack" >&2
    exit 1
fi
debs=("$work"/debs/*.deb)
field() { dpkg-deb --field "$1" "$2"; }

made=$(for d in "${debs[@]}"; do field "$d" Package; done | sort | xargs)
wanted=$(printf '%s\n' "${packages[@]}" | sort | xargs)
expect_eq "packages made" "$made" "$wanted"

lintian --fail-on error "${debs[@]}" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
grep '^[EW]:' "$work/lintian.log"  # the warnings, for the log

# What cmake --install puts in place, against what the packages hold together.
DESTDIR=$work/root cmake --install "$build" >/dev/null || fail "cmake --install"
(cd "$work/root" && find . ! -type d | sed 's:^\.::' | sort) >"$work/installed"
for d in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$d" | tar -t | grep -v '/$' | sed 's:^\.::'; done |
    sort >"$work/packaged"
twice=$(uniq -d "$work/packaged")
[ -z "$twice" ] || fail "in more than one package: $twice"
differ=$(diff "$work/installed" <(uniq "$work/packaged")) ||
    fail "installed files and packaged files differ (< installed only, > packaged only): $differ"

deb_of() { for d in "${debs[@]}"; do [ "$(field "$d" Package)" == "$1" ] && echo "$d"; done; }
program=$(deb_of "${packages[0]}") taglib=$(deb_of "${packages[1]}") qbe=$(deb_of "${packages[2]}")
for lib in "v_taglib:$taglib:${packages[1]}" "v_qbe:$qbe:${packages[2]}"; do
    IFS=: read -r name deb package <<<"$lib"
    expect_eq "shlibs of $package" "$(dpkg-deb --info "$deb" shlibs 2>&1)" "lib$name 1 $package (>= $version)"
done
depends=$(field "$taglib" Depends)
for dependency in libqt6widgets6 libsqlite3-0 libboost-context1.74.0 libc6; do
    [[ "$depends" == *"$dependency "* ]] || fail "${packages[1]} does not depend on $dependency: $depends"
done
depends=$(field "$program" Depends)
for dependency in "${packages[1]} (= $version)" "${packages[2]} (= $version)" "libqt6core6 "; do
    [[ "$depends" == *"$dependency"* ]] || fail "${packages[0]} does not depend on $dependency: $depends"
done

finish "The packages are whole and lintian finds no error."
