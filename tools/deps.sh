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

# What building the program needs (libspng reads and writes PNG, found
# through pkg-config), and the font family its forms fall back to.
MORSELA_BUILD_PACKAGES=(cmake ninja-build g++ pkgconf libspng-dev qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core)
# What the tests add: GoogleTest, Pillow to check the files we write, clang
# with its sanitizer and fuzzer runtimes, Xvfb for the one real-window run.
MORSELA_TEST_PACKAGES=(libgtest-dev python3-pil clang-14 libclang-rt-14-dev xvfb xauth)

# Parallel jobs: every core, as the machine has them (2 at least on CI);
# MORSELA_JOBS sets fewer on a shared machine.
morsela_jobs() {
    local n
    n=${MORSELA_JOBS:-$(nproc 2>/dev/null || echo 2)}
    [ "$n" -lt 1 ] && n=1
    echo "$n"
}
