#!/usr/bin/env bash
# Checks the Windows build of datcheck: a PE32 console program for i386 that
# imports from system DLLs only (KERNEL32, msvcrt, and USER32 for the
# start-date formatting it shares with season_year_a).
set -u
exe=$1
allowed="kernel32.dll msvcrt.dll user32.dll"
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
[ -f "$exe" ] || { echo "missing: $exe"; exit 1; }
headers=$("$objdump" -p "$exe") || { echo "objdump failed on $exe"; exit 1; }
fail=0
grep -q 'file format pei-i386' <<<"$headers" || { echo "not PE32 i386: $exe"; fail=1; }
grep -q '^Subsystem.*(Windows CUI)' <<<"$headers" || { echo "not a console program: $exe"; fail=1; }
grep -q '^[[:space:]]*DLL[[:space:]]*$' <<<"$headers" && { echo "a DLL, not a program: $exe"; fail=1; }
imports=$(grep 'DLL Name:' <<<"$headers" | awk '{print $3}')
for name in $imports; do
  case " $allowed " in
    *" ${name,,} "*) ;;
    *) echo "imports a DLL it may not: $name ($exe)"; fail=1 ;;
  esac
done
[ "$fail" = 0 ] && echo "ok: $(basename "$exe") imports: $(echo $imports)"
exit $fail
