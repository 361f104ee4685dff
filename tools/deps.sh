# Sourced by tools/run and tools/test: installs the Debian packages that
# are missing, and only those. On a machine that has everything it does
# nothing and touches no network.
morsela_ensure_packages() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. run: sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
}

# What building the program needs, the font family its forms fall back to,
# CLI11 (header only) for morsela-cut's command line, and libspng and zlib
# (found through pkg-config) for reading and writing PNG files.
MORSELA_BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core libcli11-dev pkgconf libspng-dev zlib1g-dev)
# What the tests add: GoogleTest, Pillow to check the files we write, clang
# with its sanitizer and fuzzer runtimes; for the runs in real windows Xvfb,
# openbox as a window manager, xprop/xwininfo and xdotool to ask and drive
# it, ImageMagick to take screenshots; the validators of the install test
# (desktop entry, AppStream, man pages, completion, dpkg-shlibdeps), and
# Tiled, which reads the exported tilesets back; ccache, which keeps
# tools/test's compiled objects for the next clone.
MORSELA_TEST_PACKAGES=(ccache libgtest-dev python3-pil clang-14 libclang-rt-14-dev xvfb xauth openbox x11-utils xdotool imagemagick desktop-file-utils appstream man-db dpkg-dev bash-completion tiled)

# The two cross builds of the Qt-free parts: MinGW-w64 with Wine for
# Windows, an s390x compiler with qemu-user for a big-endian host. Their
# GoogleTest comes from libgtest-dev's sources.
MORSELA_CROSS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 g++-s390x-linux-gnu qemu-user dpkg-dev zip unzip)

# An aarch64 compiler (run under the same qemu-user), MinGW-w64's zlib for
# libspng on Windows, and dpkg-dev to unpack the source packages that the
# cross builds' libspng and zlib come from (tools/cross-sources).
MORSELA_CROSS_PACKAGES+=(g++-aarch64-linux-gnu libz-mingw-w64-dev dpkg-dev)

# Parallel jobs: every core, as the machine has them (2 at least on CI);
# MORSELA_JOBS sets fewer on a shared machine.
morsela_jobs() {
    local n
    n=${MORSELA_JOBS:-$(nproc 2>/dev/null || echo 2)}
    [ "$n" -lt 1 ] && n=1
    echo "$n"
}

# Source packages (Qt, libspng and zlib for the cross builds are
# built from Debian's own sources): a deb-src list of the project's own
# beside the machine's binary lists, made once, from the same archives.
MORSELA_DEB_SRC=/etc/apt/sources.list.d/morsela-deb-src.sources
morsela_ensure_deb_src() {
    [ -f "$MORSELA_DEB_SRC" ] && return 0
    local list=/etc/apt/sources.list.d/debian.sources sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if [ -f "$list" ]; then
        sed 's/^Types: deb$/Types: deb-src/' "$list" | $sudo tee "$MORSELA_DEB_SRC.new" >/dev/null
    else
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
            $sudo tee "$MORSELA_DEB_SRC.new" >/dev/null
    fi
    $sudo mv "$MORSELA_DEB_SRC.new" "$MORSELA_DEB_SRC"
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# Unpacks Debian's source of PACKAGE into DIR (a fresh folder) and prints
# the unpacked tree's path; the version is the archive's current one.
morsela_apt_source() {
    local pkg=$1 dir=$2
    morsela_ensure_deb_src
    mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq "$pkg" >/dev/null 2>&1) || { echo "apt-get source $pkg failed" >&2; return 1; }
    find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$pkg*" | head -n 1
}
