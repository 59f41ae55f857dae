#!/usr/bin/env bash
# Checks the release package: the tree a player unpacks, CR LF text files,
# the version in INSTALL.md, the version resource of every DLL and of
# datcheck.exe, and the checksums: SHA256SUMS in the zip lists every other
# file of it, and with the SHA256SUMS beside the zip (the zip's own line
# first) `sha256sum -c` passes where the zip lies unpacked beside it, as in
# dist/.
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
SHA256SUMS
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
# Every file but SHA256SUMS itself, each once, in the form sha256sum reads.
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$work/SHA256SUMS" | LC_ALL=C sort)
if [ "$listed" != "$(echo "$actual" | grep -vx SHA256SUMS)" ]; then
  echo "SHA256SUMS does not list each other file of the package once:"
  diff <(echo "$actual" | grep -vx SHA256SUMS) <(echo "$listed")
  fail=1
fi
(cd "$work" && sha256sum -c --strict --quiet SHA256SUMS) || { echo "sha256sum -c fails in the package"; fail=1; }
# Beside the zip: the zip's own line, then the zip's SHA256SUMS.
beside="$(dirname "$zip")/SHA256SUMS"
if [ ! -f "$beside" ]; then
  echo "no SHA256SUMS beside $zip"
  fail=1
elif [ "$(head -1 "$beside" | sed 's/^[0-9a-f]\{64\}  //')" != "$(basename "$zip")" ] ||
     [ "$(tail -n +2 "$beside")" != "$(cat "$work/SHA256SUMS")" ]; then
  echo "the SHA256SUMS beside the zip is not the zip's line and the zip's SHA256SUMS"
  fail=1
else
  cp "$zip" "$beside" "$work/"
  (cd "$work" && sha256sum -c --strict --quiet SHA256SUMS) ||
    { echo "sha256sum -c with the SHA256SUMS beside the zip fails"; fail=1; }
fi
[ "$fail" = 0 ] && echo "ok: $(basename "$zip"): $(echo "$actual" | wc -l) files, version $version"
exit $fail
