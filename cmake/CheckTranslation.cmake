# Checks that a translation covers the code: lupdate over the sources into a copy of the .ts
# leaves no unfinished entry (a new or changed text) and no vanished one (a text the code no
# longer has), and lrelease reports 0 unfinished.
# cmake -DLUPDATE=... -DLRELEASE=... -DSOURCES=dir -DTS=file.ts -DWORK_DIR=dir -P CheckTranslation.cmake
foreach(var LUPDATE LRELEASE SOURCES TS WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
get_filename_component(name ${TS} NAME)
set(copy ${WORK_DIR}/${name})
configure_file(${TS} ${copy} COPYONLY)

execute_process(COMMAND ${LUPDATE} -locations none ${SOURCES} -ts ${copy}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc})")
endif()

# One list element per line; characters that CMake lists treat specially are masked first.
file(READ ${copy} ts)
string(REPLACE ";" "<semicolon>" ts "${ts}")
string(REPLACE "[" "<lb>" ts "${ts}")
string(REPLACE "]" "<rb>" ts "${ts}")
string(REPLACE "\n" ";" lines "${ts}")
set(source "")
set(bad "")
foreach(line IN LISTS lines)
  if(line MATCHES "<source>([^<]*)")
    set(source "${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "type=\"(unfinished|vanished|obsolete)\"")
    string(APPEND bad "  ${CMAKE_MATCH_1}: ${source}\n")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${name} does not match the code:\n${bad}"
                      "Refresh it with lupdate and translate the unfinished entries.")
endif()

execute_process(COMMAND ${LRELEASE} ${copy} -qm ${WORK_DIR}/check.qm
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "and 0 unfinished" OR out MATCHES "Ignored")
  message(FATAL_ERROR "lrelease reports unfinished translations")
endif()
