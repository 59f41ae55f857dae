#!/usr/bin/env bash
# Checks one built Windows image: PE32 for i386, of the kind given, and
# importing from system DLLs only (KERNEL32 and msvcrt, USER32 only when
# allowed).
#   check_image.sh FILE --dll [--user32]      a plug-in: a DLL that exports nothing
#   check_image.sh FILE --console [--user32]  a console program
set -u
file=$1
kind=${2:-}
allowed="kernel32.dll msvcrt.dll"
[ "${3:-}" = "--user32" ] && allowed="$allowed user32.dll"
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
[ -f "$file" ] || { echo "missing: $file"; exit 1; }
headers=$("$objdump" -p "$file") || { echo "objdump failed on $file"; exit 1; }
fail=0
grep -q 'file format pei-i386' <<<"$headers" || { echo "not PE32 i386: $file"; fail=1; }
grep -q '^Magic[[:space:]]*010b' <<<"$headers" || { echo "optional header is not PE32: $file"; fail=1; }
is_dll=0
grep -q '^[[:space:]]*DLL[[:space:]]*$' <<<"$headers" && is_dll=1
case "$kind" in
  --dll)
    [ "$is_dll" = 1 ] || { echo "not a DLL image: $file"; fail=1; }
    exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^\s*\[/{print} f&&/^$/{f=0}' <<<"$headers")
    if [ -n "$exports" ]; then echo "exports names: $file"; echo "$exports"; fail=1; fi
    ;;
  --console)
    [ "$is_dll" = 0 ] || { echo "a DLL, not a program: $file"; fail=1; }
    grep -q '^Subsystem.*(Windows CUI)' <<<"$headers" || { echo "not a console program: $file"; fail=1; }
    ;;
  *) echo "usage: check_image.sh FILE --dll|--console [--user32]"; exit 2 ;;
esac
imports=$(grep 'DLL Name:' <<<"$headers" | awk '{print $3}')
for name in $imports; do
  case " $allowed " in
    *" ${name,,} "*) ;;
    *) echo "imports a DLL it may not: $name ($file)"; fail=1 ;;
  esac
done
[ "$fail" = 0 ] && echo "ok: $(basename "$file") imports: $(echo $imports)"
exit $fail
