#!/usr/bin/env bash
# check_manifest.sh EXE: the program carries an application manifest where
# Windows looks for one (resource type 24, RT_MANIFEST, id 1), and it says
# what datcheck.exe needs: asInvoker, the supported systems from Vista to
# 10 and 11, longPathAware, and no activeCodePage (the process keeps the
# system's ANSI code page).
set -u
file=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
[ -f "$file" ] || { echo "missing: $file"; exit 1; }
headers=$("$objdump" -p "$file") || { echo "objdump failed on $file"; exit 1; }
# The resource directory as objdump lists it: a type's entry, then its name
# table's entries one level deeper.
awk '
  /^The .rsrc Resource Directory section:/ { inside = 1; next }
  !inside { next }
  /^[0-9a-f]+   Entry: ID: / { type = $4 }
  /^[0-9a-f]+     Entry: ID: / && type == "0x000018," && $4 == "0x000001," { found = 1 }
  END { exit found ? 0 : 1 }' <<<"$headers" || { echo "no RT_MANIFEST resource 1: $file"; exit 1; }
fail=0
expect() {
  grep -aqF -- "$1" "$file" || { echo "the manifest lacks $1"; fail=1; }
}
expect '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
          4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
          8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  expect "<supportedOS Id=\"{$os}\"/>"
done
expect '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'
if grep -aqF '<activeCodePage' "$file"; then echo "the manifest sets activeCodePage"; fail=1; fi
[ "$fail" = 0 ] && echo "ok: $(basename "$file") carries its manifest"
exit $fail
