# Includes run down only. The rooms of the target's lower layers, the ground below them and the symbol and
# expression rooms above them include no header of a room that stands on them: the targets, what drives a
# target, the windows and the shell. A room above that a lower one needs declares nothing there; the lower
# room declares a small interface of its own and is handed the implementation.
#
#   cmake -DKIV_SOURCE_DIR=<source root> -P cmake/check_layers.cmake
#
# Fails with every include that runs upward, as "file: include line".
cmake_minimum_required(VERSION 3.20)

# Lowest first, as the README's layout gives them.
set(lower_rooms
  platform interfaces ui
  core KivFiles KivDb KivTrace KivFormat SourceFile RecordProtocolStack
  KivDataSrc KivLo KivLoI186 KivDrm orvemu
  KivSym KivSymSourceServer KivExpr
  KivAsm KivStack)
set(upper_rooms
  KivManager
  KivCommand KivLoad KivTerm
  KivCode KivView KivStatus KivSetup Nyxel
  shell)

if(NOT KIV_SOURCE_DIR)
  message(FATAL_ERROR "KIV_SOURCE_DIR is not set")
endif()

set(upward)
set(checked 0)
foreach(room IN LISTS lower_rooms)
  # A renamed room must be renamed here too, or the rule would silently stop holding for it.
  if(NOT IS_DIRECTORY ${KIV_SOURCE_DIR}/src/${room})
    message(FATAL_ERROR "room src/${room} does not exist")
  endif()
  file(GLOB_RECURSE files ${KIV_SOURCE_DIR}/src/${room}/*.h ${KIV_SOURCE_DIR}/src/${room}/*.hpp
    ${KIV_SOURCE_DIR}/src/${room}/*.cpp ${KIV_SOURCE_DIR}/src/${room}/*.inc)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "[\"<]([^\">]*)[\">]" _ "${line}")
      set(path "${CMAKE_MATCH_1}")
      # A relative path climbs out of the room, past what the rule can see.
      if(path MATCHES "(^|/)\\.\\./")
        list(APPEND upward "${file}: ${line}")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" top "${path}")
      if(top IN_LIST upper_rooms AND NOT path STREQUAL top)
        list(APPEND upward "${file}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${KIV_SOURCE_DIR}/src")
endif()
if(upward)
  list(LENGTH upward count)
  string(REPLACE "${KIV_SOURCE_DIR}/" "" upward "${upward}")
  list(JOIN upward "\n" text)
  message(FATAL_ERROR "${count} include(s) run upward from the lower rooms:\n${text}")
endif()
message(STATUS "includes run down: ${checked} files of the lower rooms checked")
