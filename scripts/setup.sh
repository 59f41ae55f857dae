# Sourced by the scripts in scripts/: installs the Debian packages the project
# needs when they are missing (as root), or says which line to run. This list
# is the one place that names them.
PACKAGES=(
  # Native build and tests: CMake's find_package(GTest) with GoogleMock, the
  # benchmarks' find_package(benchmark), hostsim's pkg-config lookup of Unicorn.
  cmake make g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libunicorn-dev
  # Cross build of the DLLs and datcheck.exe (windres for their version
  # resources); i686-w64-mingw32-objdump and -strings for the checks of the
  # built files. The release zip is packed with zip (its entries without
  # owners or access times, so that two builds give the same zip) and
  # unpacked with cmake -E tar.
  g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 zip
  # The fuzz preset: clang with libFuzzer and the sanitizer run-times.
  clang libclang-rt-14-dev
)

# What the Wine tier runs (scripts/wine): Debian's 32-bit Wine with its
# preloader (without it wineboot times out and kernel32.dll cannot be
# loaded) and qemu-user, which runs it where the CPU refuses 32-bit code;
# every locale compiled (locales-all), since Wine takes the ANSI code page
# from the Unix locale (ru_RU.UTF-8 gives 1251, ja_JP.UTF-8 932) only when
# that locale is installed.
# The i386 architecture must be known to dpkg first; scripts/wine adds it.
WINE_PACKAGES=(qemu-user-static wine32:i386 wine32-preloader:i386 locales-all)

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
  apt-get update -q >/dev/null || {
    echo "$(basename "$0"): failed at step: apt-get update" >&2
    exit 1
  }
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null || {
    echo "$(basename "$0"): failed at step: installing ${missing[*]}" >&2
    exit 1
  }
}

JOBS=$(nproc 2>/dev/null || echo 2)

# The plug-in DLLs the project ships, as the cross build names them.
PLUGINS=(reserve_names season_year_a season_year_b char_tables)

# step NAME COMMAND...: runs one step of a script; when it fails, says which
# step in one line at the end (after the tool's own output) and stops.
step() {
  local name=$1
  shift
  if ! "$@"; then
    echo "$(basename "$0"): failed at step: $name" >&2
    exit 1
  fi
}
