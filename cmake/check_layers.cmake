# Includes run down only. Every room of src/ stands on a floor; a room includes headers of rooms on lower
# floors and of its own room, never of its own floor or higher. A room above that a lower one needs
# declares nothing there; the lower room declares a small interface of its own (or one in
# src/interfaces/) and is handed the implementation, or the room above installs a maker.
#
#   cmake -DKIV_SOURCE_DIR=<source root> -P cmake/check_layers.cmake
#
# Fails with every include that runs up and is not named below, as "file: include line", and when a room
# of src/ has no floor here.
cmake_minimum_required(VERSION 3.20)

# Every room of src/, lowest floor first, one floor a line, as the README's layout gives them.
set(floors
  "KivDb SourceFile interfaces platform"
  "core"
  "KivDataSrc KivFiles KivFormat RecordProtocolStack ui"
  "Filverto KivTrace scanners"
  "KivLo modules"
  "KivDrm KivSym KivVio OrvJtag c3x_drivers"
  "KivAsm KivExpr KivLoI186 KivStack KivSymSourceServer orvemu"
  "KivManager"
  "KivLoad KivSetup KivStatus"
  "KivCommand"
  "KivCode KivTerm KivView Nyxel tools"
  "diag shell")

# Includes allowed to run up, at most five, each as "src/<file>|<included path>" with its reason above it.
set(allowed_upward)
set(allowed_limit 5)

if(NOT KIV_SOURCE_DIR)
  message(FATAL_ERROR "KIV_SOURCE_DIR is not set")
endif()
list(LENGTH allowed_upward allowed_count)
if(allowed_count GREATER allowed_limit)
  message(FATAL_ERROR "${allowed_count} includes are allowed to run up; at most ${allowed_limit} may be")
endif()

set(rooms)
set(floor 0)
foreach(line IN LISTS floors)
  string(REPLACE " " ";" names "${line}")
  foreach(room IN LISTS names)
    # A renamed room must be renamed here too, or the rule would silently stop holding for it.
    if(NOT IS_DIRECTORY ${KIV_SOURCE_DIR}/src/${room})
      message(FATAL_ERROR "room src/${room} does not exist")
    endif()
    set(floor_of_${room} ${floor})
    list(APPEND rooms ${room})
  endforeach()
  math(EXPR floor "${floor} + 1")
endforeach()

# A new room must be given its floor before anything can be said of its includes.
file(GLOB entries LIST_DIRECTORIES true ${KIV_SOURCE_DIR}/src/*)
foreach(entry IN LISTS entries)
  get_filename_component(name ${entry} NAME)
  if(IS_DIRECTORY ${entry} AND NOT name IN_LIST rooms)
    message(FATAL_ERROR "room src/${name} has no floor in cmake/check_layers.cmake")
  endif()
endforeach()

set(upward)
set(checked 0)
foreach(room IN LISTS rooms)
  file(GLOB_RECURSE files ${KIV_SOURCE_DIR}/src/${room}/*.h ${KIV_SOURCE_DIR}/src/${room}/*.hpp
    ${KIV_SOURCE_DIR}/src/${room}/*.cpp ${KIV_SOURCE_DIR}/src/${room}/*.inc)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    string(REPLACE "${KIV_SOURCE_DIR}/" "" relative "${file}")
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "[\"<]([^\">]*)[\">]" _ "${line}")
      set(path "${CMAKE_MATCH_1}")
      # A relative path climbs out of the room, past what the rule can see.
      if(path MATCHES "(^|/)\\.\\./")
        list(APPEND upward "${relative}: ${line}")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" top "${path}")
      if(path STREQUAL top OR top STREQUAL room OR NOT top IN_LIST rooms)
        continue()
      endif()
      if(floor_of_${top} GREATER_EQUAL floor_of_${room} AND NOT "${relative}|${path}" IN_LIST allowed_upward)
        list(APPEND upward "${relative}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${KIV_SOURCE_DIR}/src")
endif()
if(upward)
  list(LENGTH upward count)
  list(JOIN upward "\n" text)
  message(FATAL_ERROR "${count} include(s) run up:\n${text}")
endif()
message(STATUS "includes run down: ${checked} files in ${floor} floors checked, ${allowed_count} allowed to run up")
