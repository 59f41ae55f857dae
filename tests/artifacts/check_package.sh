#!/usr/bin/env bash
# Checks the release package: the tree a player unpacks, CR LF text files,
# the version in INSTALL.md, and the version resource of every DLL and of
# datcheck.exe.
#   check_package.sh ZIP VERSION
set -u
zip=$(realpath -- "$1")
version=$2
strings=${STRINGS:-i686-w64-mingw32-strings}
[ -f "$zip" ] || { echo "missing: $zip"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || { echo "cannot unpack $zip"; exit 1; }
fail=0

expected='INSTALL.md
char_tables.dll
datcheck.exe
game build A/season_year_a.dll
game build B/season_year_b.dll
plugins/reservenames.dat
plugins/season.dat
reserve_names.dll'
actual=$(cd "$work" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "the package's files differ from the expected tree:"
  diff <(echo "$expected") <(echo "$actual")
  fail=1
fi

for text in INSTALL.md plugins/season.dat plugins/reservenames.dat; do
  [ -f "$work/$text" ] || continue
  # Every line feed comes after a carriage return, and the file has lines.
  lf=$(tr -cd '\n' <"$work/$text" | wc -c)
  crlf=$(grep -c $'\r$' "$work/$text")
  if [ "$lf" -eq 0 ] || [ "$lf" -ne "$crlf" ]; then
    echo "$text: not CR LF throughout ($crlf of $lf lines)"
    fail=1
  fi
done
grep -qF "$version" "$work/INSTALL.md" || { echo "INSTALL.md does not name version $version"; fail=1; }

for image in reserve_names.dll char_tables.dll "game build A/season_year_a.dll" \
             "game build B/season_year_b.dll" datcheck.exe; do
  [ -f "$work/$image" ] || continue
  # The version resource's strings are UTF-16: each key is followed by its value.
  found=$("$strings" -el "$work/$image" | grep -A1 -x -E 'FileVersion|ProductVersion' |
          grep -c -x "$version")
  if [ "$found" -ne 2 ]; then
    echo "$image: no version resource with FileVersion and ProductVersion $version"
    fail=1
  fi
done
[ "$fail" = 0 ] && echo "ok: $(basename "$zip"): $(echo "$actual" | wc -l) files, version $version"
exit $fail
