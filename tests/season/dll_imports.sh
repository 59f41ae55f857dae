#!/usr/bin/env bash
# dll_imports.sh has|lacks DLL IMPORTED_DLL [FUNCTION]: checks whether DLL
# imports from IMPORTED_DLL (case ignored), or FUNCTION from it when given.
# A DLL that cannot be read fails either way.
set -u
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
want=$1 dll=$2
[ -f "$dll" ] || { echo "missing: $dll"; exit 2; }
headers=$("$objdump" -p "$dll") || { echo "objdump failed on $dll"; exit 2; }
awk -v dll="$3" -v fn="${4:-}" '
  /DLL Name:/ { inside = (tolower($3) == tolower(dll)); if (inside && fn == "") found = 1; next }
  inside && fn != "" && $NF == fn { found = 1 }
  END { exit found ? 0 : 1 }' <<<"$headers"
found=$?
if [ "$want" = has ] && [ $found = 0 ]; then exit 0; fi
if [ "$want" = lacks ] && [ $found = 1 ]; then exit 0; fi
if [ "$want" = has ]; then verb="does not import"; else verb="imports"; fi
echo "$(basename "$dll") $verb $3${4:+!$4}"
exit 1
