#!/usr/bin/env bash
# winehost.exe must hold the host's low addresses in its own image: the
# section .hostmem first, at 0x401000, reaching at least to 0x1178000, the
# image at 0x400000 with no relocations (Wine could not move it then).
set -u
file=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
headers=$("$objdump" -h -p "$file") || { echo "objdump failed on $file"; exit 1; }
read -r name size vma < <(awk '$2 == ".hostmem" {print $2, $3, $4}' <<<"$headers")
fail=0
[ "${name:-}" = .hostmem ] || { echo "no .hostmem section in $file"; exit 1; }
[ $((16#$vma)) -eq $((0x401000)) ] || { echo ".hostmem at 0x$vma, not 0x401000"; fail=1; }
[ $((16#$vma + 16#$size)) -ge $((0x1178000)) ] || { echo ".hostmem ends below 0x1178000"; fail=1; }
first=$(awk '/^Sections:/{f=1; next} f && $1 ~ /^[0-9]+$/ {print $2; exit}' <<<"$headers")
[ "$first" = .hostmem ] || { echo "the first section is $first, not .hostmem"; fail=1; }
grep -q '^ImageBase[[:space:]]*00400000' <<<"$headers" || { echo "image base is not 0x400000"; fail=1; }
grep -q 'relocations stripped' <<<"$headers" || { echo "the image can be relocated"; fail=1; }
[ "$fail" = 0 ] && echo "ok: .hostmem 0x$vma + 0x$size"
exit $fail
