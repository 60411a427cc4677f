# Shared by scripts/test and scripts/run: installs the Debian packages that
# are missing, with sudo when not root, running apt-get update once first.

quvo_missing_packages() {
    local p missing=()
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    echo "${missing[@]}"
}

quvo_ensure_packages() {
    local missing
    missing=$(quvo_missing_packages "$@")
    [ -z "$missing" ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "quvo: these packages are missing and sudo is not available: $missing" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "quvo: installing $missing"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # shellcheck disable=SC2086
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# What building and running the workbench needs.
QUVO_BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgl-dev xdg-utils)
# What the tests and the benchmarks need on top.
QUVO_TEST_PACKAGES=(libgtest-dev libbenchmark-dev libfftw3-dev ghostscript xvfb xauth)

quvo_jobs() { nproc 2>/dev/null || echo 2; }
