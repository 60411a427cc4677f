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
# Each image format is read by its own library (libpng, libjpeg-turbo,
# giflib, libwebp, libtiff, libnetpbm, cfitsio for FITS) and written by
# libtiff (its strips deflated by libdeflate), cfitsio or our PNG encoder
# over zlib; plots are
# drawn with Qt Charts (whose CMake package needs Qt OpenGL's) and exported as
# SVG through Qt Svg. The Python module is built with pybind11 for the
# system's python3, whose numpy it hands the planes to.
QUVO_BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgl-dev xdg-utils
                     libtiff-dev libnetpbm-dev libcfitsio-dev libpng-dev libjpeg62-turbo-dev
                     libgif-dev libwebp-dev zlib1g-dev libdeflate-dev qt6-charts-dev qt6-svg-dev
                     libqt6opengl6-dev pybind11-dev python3-dev python3-numpy)
# What the tests and the benchmarks need on top: clang and its runtime for the
# fuzz targets and the thread-sanitizer build, locales for a comma locale,
# taskset (util-linux) for the CPU-set test, the validators of the desktop
# entry and the AppStream metadata, the MIME database tools and gio through
# which xdg-mime answers as a desktop does, and Qt's TIFF and WebP plugins,
# whose writers make fixtures that our own readers must read; pytest for the
# Python module's tests, which write their inputs with tifffile and Pillow
# and run the documented dask example; python3-hyperspy for the real DM3/DM4
# files of its test data, which the frame readers are checked on.
QUVO_TEST_PACKAGES=(shared-mime-info libglib2.0-bin libgtest-dev libbenchmark-dev libfftw3-dev ghostscript xvfb xauth qt6-image-formats-plugins
                    clang libclang-rt-14-dev llvm locales util-linux desktop-file-utils appstream
                    python3-pytest python3-tifffile python3-pil python3-dask python3-matplotlib python3-hyperspy)
# What scripts/package needs to make the Debian package (dpkg-shlibdeps) and
# to check it.
QUVO_PACKAGE_PACKAGES=(dpkg-dev file lintian)
# The peers the benchmarks compare against (run by hand, see bench/README.md).
# tests/fixtures/frames/make_frames.py writes its series with tifffile, PIL,
# astropy and mrcfile.
QUVO_BENCH_PACKAGES=(python3-numpy python3-scipy python3-opencv parallel hyperfine imagemagick time
                     python3-tifffile python3-pil python3-astropy python3-mrcfile)

quvo_jobs() { nproc 2>/dev/null || echo 2; }
