# cmake -DSTAGE=DIR -DTEXT_DIR=DIR -DZIP=FILE.zip -DSUMS=FILE -DDATCHECK=EXE
#       -DRESERVE_NAMES=DLL -DCHAR_TABLES=DLL -DSEASON_YEAR_A=DLL -DSEASON_YEAR_B=DLL
#       -P pack.cmake
#
# Packs the release zip so that the same files give the same zip, whatever
# the time, the folder, the user and the umask of the build: the files are
# staged with fixed permissions (0644) and a fixed time, SHA256SUMS lists
# them, and zip takes them in a fixed order without extra attributes (no
# owner, no access times) and with the time in UTC. SUMS, beside the zip,
# is SHA256SUMS with the zip's own line first.
set(time 202601010000.00)  # 2026-01-01 00:00 UTC: the files' time in the zip
set(files
    INSTALL.md
    SHA256SUMS
    datcheck.exe
    reserve_names.dll
    char_tables.dll
    "game build A/season_year_a.dll"
    "game build B/season_year_b.dll"
    plugins/reservenames.dat
    plugins/season.dat)

file(REMOVE_RECURSE "${STAGE}" "${ZIP}" "${SUMS}")
file(MAKE_DIRECTORY "${STAGE}/game build A" "${STAGE}/game build B" "${STAGE}/plugins")
foreach(text INSTALL.md plugins/reservenames.dat plugins/season.dat)
  file(COPY_FILE "${TEXT_DIR}/${text}" "${STAGE}/${text}")
endforeach()
file(COPY_FILE "${DATCHECK}" "${STAGE}/datcheck.exe")
file(COPY_FILE "${RESERVE_NAMES}" "${STAGE}/reserve_names.dll")
file(COPY_FILE "${CHAR_TABLES}" "${STAGE}/char_tables.dll")
file(COPY_FILE "${SEASON_YEAR_A}" "${STAGE}/game build A/season_year_a.dll")
file(COPY_FILE "${SEASON_YEAR_B}" "${STAGE}/game build B/season_year_b.dll")

# SHA256SUMS as sha256sum writes it: the digest, two spaces, the path with
# '/' between folders, a line feed.
set(sums "")
foreach(f IN LISTS files)
  if(NOT f STREQUAL "SHA256SUMS")
    file(SHA256 "${STAGE}/${f}" digest)
    string(APPEND sums "${digest}  ${f}\n")
  endif()
endforeach()
file(WRITE "${STAGE}/SHA256SUMS" "${sums}")

foreach(f IN LISTS files)
  file(CHMOD "${STAGE}/${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC touch -t ${time} ${files}
                WORKING_DIRECTORY "${STAGE}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C zip -q -X -D "${ZIP}" ${files}
                WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)

get_filename_component(zip_name "${ZIP}" NAME)
file(SHA256 "${ZIP}" digest)
file(WRITE "${SUMS}" "${digest}  ${zip_name}\n${sums}")
