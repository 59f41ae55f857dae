#!/usr/bin/env bash
# Checks one plug-in DLL: a PE32 image for i386, no exported names, and
# imports from system DLLs only: KERNEL32 and msvcrt, and USER32 only when the
# second argument says the plug-in shows a message (--user32).
set -u
dll=$1
allowed="kernel32.dll msvcrt.dll"
[ "${2:-}" = "--user32" ] && allowed="$allowed user32.dll"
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
  case " $allowed " in
    *" ${name,,} "*) ;;
    *) echo "imports a DLL it may not: $name ($dll)"; fail=1 ;;
  esac
done
[ "$fail" = 0 ] && echo "ok: $(basename "$dll") imports: $(echo $imports)"
exit $fail
