# Sourced by scripts/build and scripts/test: installs the Debian packages the
# project needs when they are missing (as root), or says which line to run.
PACKAGES=(
  cmake make g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-i686-win32 binutils-mingw-w64-i686
  libunicorn-dev
  clang libclang-rt-14-dev
  zip
)

# What scripts/wine needs to fetch Wine's Debian source package, regenerate
# the files Debian's repack leaves out, and build the part of Wine the Wine
# tier runs (64-bit Unix side, 32- and 64-bit PE side with MinGW-w64).
WINE_PACKAGES=(
  dpkg-dev xz-utils gcc flex bison autoconf autotools-dev
  gcc-mingw-w64-i686-win32 gcc-mingw-w64-x86-64-win32 libz-mingw-w64-dev
  perl libxml-libxml-perl python3 unzip
  unicode-data khronos-api libvulkan-dev
  icoutils librsvg2-bin imagemagick
)

# ensure_packages [PACKAGE...]: the given packages, by default PACKAGES.
ensure_packages() {
  [ $# -gt 0 ] || set -- "${PACKAGES[@]}"
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run this, then try again:"
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

JOBS=$(nproc 2>/dev/null || echo 2)
