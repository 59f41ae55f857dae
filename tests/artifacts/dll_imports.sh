#!/usr/bin/env bash
# dll_imports.sh DLL IMPORTED_DLL FUNCTION: succeeds when DLL imports FUNCTION
# from IMPORTED_DLL (the DLL name with case ignored).
set -u
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
[ -f "$1" ] || { echo "missing: $1"; exit 1; }
headers=$("$objdump" -p "$1") || { echo "objdump failed on $1"; exit 1; }
awk -v dll="$2" -v fn="$3" '
  /DLL Name:/ { inside = (tolower($3) == tolower(dll)); next }
  inside && $NF == fn { found = 1 }
  END { exit found ? 0 : 1 }' <<<"$headers" && exit 0
echo "$(basename "$1") does not import $2!$3"
exit 1
