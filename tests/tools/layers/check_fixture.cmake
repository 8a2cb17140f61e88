# The layer check on a small tree: it is configured as a build is, so that its targets' include folders
# are written, and the rule must then fail on the sideways includes without a folder (in a source and in
# a header of a folder no target is built in) and on the one with a folder that runs up, and on nothing
# else.
#
#   cmake -DKIV_ROOT=<source root> -DWORK=<a folder for its builds> -DGENERATOR=<generator>
#         -DCXX=<compiler> -P check_fixture.cmake
cmake_minimum_required(VERSION 3.20)

set(tree ${CMAKE_CURRENT_LIST_DIR}/tree)
# A folder of this run's own: two runs of the tests in one build folder must not configure into one.
string(RANDOM LENGTH 12 run)
set(WORK ${WORK}/${run})
execute_process(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DKIV_ROOT=${KIV_ROOT}
                        -S ${tree} -B ${WORK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fixture tree does not configure:\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DKIV_SOURCE_DIR=${tree}
                        -DKIV_INCLUDE_FOLDERS=${WORK}/layer_include_folders.txt -P ${CMAKE_CURRENT_LIST_DIR}/floors.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# The report wraps its lines; the words are what counts.
string(REGEX REPLACE "[ \t\n]+" " " report "${output}")
file(REMOVE_RECURSE ${WORK})
set(failures)
if(result EQUAL 0)
  list(APPEND failures "the check passed")
endif()
foreach(wanted
    "3 include(s) run up"
    "src/side/Side.cpp: #include \"Peer.h\" (found as src/peer/Peer.h)"
    "src/side/detail/Detail.h: #include \"Peer.h\" (found as src/peer/Peer.h)"
    "src/low/Low.h: #include \"side/Side.h\" (found as src/side/Side.h)")
  string(FIND "${report}" "${wanted}" at)
  if(at EQUAL -1)
    list(APPEND failures "the report lacks '${wanted}'")
  endif()
endforeach()
foreach(unwanted "\"Low.h\"" "\"low/Low.h\"" "<vector>" "\"Side.h\"")
  string(FIND "${report}" "${unwanted}" at)
  if(NOT at EQUAL -1)
    list(APPEND failures "the report names ${unwanted}, which runs down or stays in its room")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}\n--- report\n${output}")
endif()
message(STATUS "the check failed on the fixture as it should")
