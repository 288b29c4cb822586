# Installs the Debian packages the project builds and runs with; sourced by run.sh and test.sh.
vq_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libsqlite3-dev sqlite3
    libboost-context-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth fonts-dejavu-core fonts-liberation poppler-utils
    librsvg2-bin desktop-file-utils appstream dpkg-dev file lintian python3 util-linux libpq-dev postgresql)

vq_install_deps() {
    local missing=()
    for p in "${vq_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# VQ_JOBS caps the build and test jobs, for a machine that runs other work beside the suite.
vq_jobs() { echo "${VQ_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
