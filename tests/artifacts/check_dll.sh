#!/usr/bin/env bash
# Checks one plug-in DLL: a PE32 image for i386, no exported names, and
# imports from system DLLs only (KERNEL32, USER32, msvcrt).
set -u
dll=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
[ -f "$dll" ] || { echo "missing: $dll"; exit 1; }
headers=$("$objdump" -p "$dll") || { echo "objdump failed on $dll"; exit 1; }
fail=0
grep -q 'file format pei-i386' <<<"$headers" || { echo "not PE32 i386: $dll"; fail=1; }
grep -q '^Magic[[:space:]]*010b' <<<"$headers" || { echo "optional header is not PE32: $dll"; fail=1; }
grep -q '^[[:space:]]*DLL[[:space:]]*$' <<<"$headers" || { echo "not a DLL image: $dll"; fail=1; }
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^\s*\[/{print} f&&/^$/{f=0}' <<<"$headers")
if [ -n "$exports" ]; then echo "exports names: $dll"; echo "$exports"; fail=1; fi
imports=$(grep 'DLL Name:' <<<"$headers" | awk '{print $3}')
for name in $imports; do
  case "${name,,}" in
    kernel32.dll|user32.dll|msvcrt.dll) ;;
    *) echo "imports a non-system DLL: $name ($dll)"; fail=1 ;;
  esac
done
[ "$fail" = 0 ] && echo "ok: $(basename "$dll") imports: $(echo $imports)"
exit $fail
