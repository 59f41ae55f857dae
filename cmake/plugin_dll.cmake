# No C++ exceptions or RTTI in the plug-ins and hostpatch: nothing in them
# throws, and without them the static C++ run-time's unwinder, its exception
# pool (a static initialiser of its own) and their imports stay out of the
# host process. Applied per folder, as the emulator's fixture DLLs do use
# exceptions.
#
# Link-time optimisation for the same folders: hostpatch and the plug-ins'
# libraries are static archives, and only at the DLL's link can a protected
# write fold into the table loop that calls it, or a reader's steps into its
# line loop. The archives hold GCC's intermediate code (CMake archives them
# with gcc-ar), so whatever links them (the DLLs, datcheck.exe, the
# emulator's fixture DLLs) is optimised at its link.
macro(plugin_code_options)
  if(PLUGIN_TARGET_WINDOWS)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions> $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endmacro()

# plugin_dll(NAME [DESCRIPTION TEXT] SOURCES... LIBS ...): one plug-in DLL for
# the 32-bit host; a shipped one (with a DESCRIPTION) gets a version resource.
# Statically linked (no libgcc_s / libstdc++ / libwinpthread DLLs at run time)
# and exporting nothing: without --exclude-all-symbols GNU ld would export
# every global symbol of a DLL that marks none.
function(plugin_dll name)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  if(ARG_DESCRIPTION)
    version_resource(${name} "${ARG_DESCRIPTION}")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_link_options(${name} PRIVATE
    -static -static-libgcc -static-libstdc++
    -Wl,--exclude-all-symbols -Wl,--no-insert-timestamp -s)
  # No import library: there is nothing to import.
  set_target_properties(${name} PROPERTIES IMPORT_SUFFIX ".dll.a" ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endfunction()
