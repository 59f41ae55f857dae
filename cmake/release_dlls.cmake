# cmake -DDLL_DIR=DIR -DPLUGINS=a,b,... -DOUTPUT=FILE.cpp -P release_dlls.cmake
#
# Writes datcheck's table of the DLLs of its own release (release_dlls.h):
# the SHA-256 of each plug-in's bytes, from the DLLs just built in DLL_DIR,
# so that the table cannot drift from them. A DLL missing
# from DLL_DIR (a native build without the cross build's, the fuzz preset)
# is left out of the table. OUTPUT is rewritten only when it changes, so
# that datcheck is relinked only when a DLL did.
string(REPLACE "," ";" plugins "${PLUGINS}")
set(rows "")
foreach(plugin IN LISTS plugins)
  set(dll "${DLL_DIR}/${plugin}.dll")
  if(NOT DLL_DIR OR NOT EXISTS "${dll}")
    continue()
  endif()
  file(SHA256 "${dll}" sha256)
  string(APPEND rows "      {\"${plugin}\", \"${sha256}\"},\n")
endforeach()
if(rows STREQUAL "")
  set(body "  return {};\n")
else()
  set(body "  static constexpr ReleaseDll kDlls[] = {\n${rows}  };\n  return kDlls;\n")
endif()
set(text "// Made by cmake/release_dlls.cmake from the DLLs of this build: not edited by hand.
#include \"datcheck/release_dlls.h\"

namespace datcheck {

std::span<const ReleaseDll> ReleaseDlls() {
${body}}

}  // namespace datcheck
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
