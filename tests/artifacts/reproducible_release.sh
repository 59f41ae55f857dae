#!/usr/bin/env bash
# Builds the release a second time and requires the same zip and SHA256SUMS,
# byte for byte, as the first build's: from a copy of the source in another
# folder, into another build folder, later, in another time zone and with
# another umask. Only the cross build's release target is built again.
#   reproducible_release.sh SOURCE_DIR FIRST_BUILD_DIR [JOBS]
# Prints one line, "ok: ..." or what differs; exit status 0 when the same.
set -u
src=$(realpath -- "$1")
first=$(realpath -- "$2")
jobs=${3:-2}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first/CMakeCache.txt")
zip=release/colvane-plugins-$version.zip
[ -f "$first/$zip" ] || { echo "no first build's package at $first/$zip"; exit 1; }

work=$(mktemp -d /tmp/colvane-rebuild.XXXXXX)
trap 'rm -rf "$work"' EXIT
copy="$work/elsewhere/colvane-source"
mkdir -p "$copy"
(cd "$src" && tar --exclude=./build --exclude=./dist --exclude=./.git -cf - .) | (cd "$copy" && tar -xf -)

start=$(date +%s)
log="$work/build.log"
if ! (cd "$copy" && umask 077 && export TZ=America/New_York &&
      cmake --preset windows >"$log" 2>&1 &&
      cmake --build --preset windows --target release_package -j "$jobs" >>"$log" 2>&1); then
  tail -20 "$log"
  echo "the second build failed"
  exit 1
fi
second="$copy/build/windows"

fail=0
for f in "$zip" release/SHA256SUMS; do
  cmp -s "$first/$f" "$second/$f" || { echo "$f differs between the two builds"; fail=1; }
done
if [ "$fail" != 0 ]; then
  # Which files of the zip differ.
  mkdir "$work/a" "$work/b"
  (cd "$work/a" && cmake -E tar xf "$first/$zip") && (cd "$work/b" && cmake -E tar xf "$second/$zip")
  (cd "$work/a" && find . -type f) | while read -r f; do
    cmp -s "$work/a/$f" "$work/b/$f" || echo "  ${f#./} differs"
  done
  exit 1
fi
echo "ok: the second build, elsewhere and $(( $(date +%s) - start )) s long, gave the same $(basename "$zip")"
