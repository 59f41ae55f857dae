# version_resource(TARGET DESCRIPTION): gives a shipped DLL or program of the
# cross build a version resource with the project's version, so Explorer's
# Properties tell a player which release they have. Nothing in the native
# build.
function(version_resource target description)
  if(NOT PLUGIN_TARGET_WINDOWS)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(VERSION_FILE_TYPE VFT_DLL)
    set(VERSION_FILE_NAME ${target}.dll)
  else()
    set(VERSION_FILE_TYPE VFT_APP)
    set(VERSION_FILE_NAME ${target}.exe)
  endif()
  set(VERSION_NAME ${target})
  set(VERSION_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
