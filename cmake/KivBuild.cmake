# Helpers that declare every deliverable, shared library and test program the same way.

# Read by CTest at test time: declares a test per suite of each test program.
set(KIV_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KivSuiteTests.cmake)

# Paths inside the tree reach the objects relative to its root (the debug information's folders and file
# names, __FILE__), so an object compiled in one copy of the tree is the object every other copy would
# compile: the compiler cache, which hashes what the paths are mapped to, serves a clean clone in another
# folder. A debugger run from the tree's root finds the sources as they are named.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")

# kiv_test_paths(<target> <NAME> <path> [<NAME> <path> ...])
# Folders and files of this build that a test, benchmark or test library names: each NAME is a macro that
# gives its path as a `const char*` at run time. The paths themselves are compiled into one small
# generated object per target, so every other object of it is the same in each copy of the tree and a
# clean clone in another folder takes it from the compiler cache. A path may be a generator expression.
function(kiv_test_paths target)
  set(_pairs ${ARGN})
  while(_pairs)
    list(POP_FRONT _pairs _name _path)
    set_property(TARGET ${target} APPEND PROPERTY KIV_TEST_PATHS "    {\"${_name}\", \"${_path}\"},")
    target_compile_definitions(${target} PRIVATE "${_name}=kivTestPath(\"${_name}\")")
  endwhile()
  get_target_property(_table ${target} KIV_TEST_PATHS_TABLE)
  if(NOT _table)
    set(_table ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
    set_property(TARGET ${target} PROPERTY KIV_TEST_PATHS_TABLE ${_table})
    file(GENERATE OUTPUT ${_table} CONTENT "#include <cstdio>
#include <cstdlib>
#include <cstring>

// A test program's copy of the program folder (tests/support/TestWorld.cpp); none elsewhere.
extern \"C\" const char* kivTestProgramFolder(const char* built) __attribute__((weak));

namespace {
const struct { const char* name; const char* path; } paths[] = {
$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},KIV_TEST_PATHS>>,\n>
};
}

const char* kivTestPath(const char* name) {
    for (const auto& entry : paths)
        if (std::strcmp(entry.name, name) == 0)
            return std::strcmp(name, \"KIV_BIN_DIR\") == 0 && kivTestProgramFolder ? kivTestProgramFolder(entry.path) : entry.path;
    std::fprintf(stderr, \"no path named %s in this build\\n\", name);
    std::abort();
}
")
    target_sources(${target} PRIVATE ${_table})
    # The table stays out of the target's batches. It holds the tree's own paths, so a batch with it would
    # miss the compiler cache in every other clone of the tree; and a test library's table must stay an
    # archive member of its own, taken in only where the program that links the library has none.
    set_source_files_properties(${_table} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_compile_options(${target} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/support/KivTestPath.h")
  endif()
endfunction()

# The exports of an assembler module bound by name: the eighteen common ones and the assembler's six.
set(KIV_ASM_MODULE_EXPORTS OrvDLL DLLInit DLLTerm InterfaceName InterfaceVersion Name Version AcquireInterface
  ReleaseInterface ParamCount ParamGetName ParamGetValue ParamSet LinkAttach LinkRelease InterfaceGetCount
  InterfaceGetName LinkGetCount LinkGetID LinkGetName LinkGetInterface GetMaxInstrLength GetUnitSize
  Disassemble DisasLength Assemble GetInfo)

# kiv_module_library(<Deliverable> SOURCES ... EXPORTS ... [LINK ...] [SUBDIR <folder>])
# A module library: <Deliverable>.so in the program folder (or its SUBDIR), hidden visibility, and
# only the named exports visible, as a DLL's export table would have them.
function(kiv_module_library name)
  cmake_parse_arguments(ARG "" "SUBDIR" "SOURCES;EXPORTS;LINK" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set(_dir ${KIV_BIN_DIR})
  if(ARG_SUBDIR)
    set(_dir ${KIV_BIN_DIR}/${ARG_SUBDIR})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${_dir})
  if(ARG_EXPORTS)
    list(JOIN ARG_EXPORTS "; " _names)
    set(_map ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)
    # Written only when it changes: the map is a link input, and rewriting it relinked every module and
    # every program on each configure.
    file(CONFIGURE OUTPUT ${_map} CONTENT "{ global: ${_names}; local: *; };\n" @ONLY)
    target_link_options(${name} PRIVATE "LINKER:--version-script=${_map}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${_map})
  endif()
  if(ARG_LINK)
    target_link_libraries(${name} PRIVATE ${ARG_LINK})
  endif()
endfunction()

# kiv_private_cxx_runtime(<target>)
# Links the C++ runtime into the target instead of loading the shared one: a short-lived program and the
# module it loads then relocate none of its thousands of symbols at every start. Only for deliverables
# across whose boundary no exception or standard-library object passes. Sanitizer builds keep the shared
# runtime, whose allocation functions the sanitizers replace.
function(kiv_private_cxx_runtime name)
  if(NOT KIV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# kiv_test_library(<name> SOURCES ... EXPORTS ... [LINK ...] [SUBDIR <folder>])
# A shared library that only tests load: built like a module, kept out of the program folder.
function(kiv_test_library name)
  cmake_parse_arguments(ARG "" "SUBDIR" "SOURCES;EXPORTS;LINK" ${ARGN})
  kiv_module_library(${name} SOURCES ${ARG_SOURCES} EXPORTS ${ARG_EXPORTS} LINK ${ARG_LINK})
  set(_dir ${CMAKE_BINARY_DIR}/testlib)
  if(ARG_SUBDIR)
    set(_dir ${_dir}/${ARG_SUBDIR})
  endif()
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${_dir})
endfunction()

# kiv_test_program(<folder> SOURCES ... [LINK ...] [GUI] [SHARDS <Suite> <n> ...])
# One GoogleTest program per source folder, and a CTest test per suite, which runs the suite's tests in
# one process. Labels come from the suite name: a suite ending in "Oracle" is labelled oracle, one ending
# in "E2E" e2e, every other suite unit (gui with GUI, which also links the test main that creates the
# application on the offscreen platform). A suite long enough to hold up a whole run is split with SHARDS
# into n processes, each running every n-th of its tests.
function(kiv_test_program folder)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LINK;SHARDS" ${ARGN})
  set(name ${folder}_tests)
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  # Every suite is a process of its own: a shared library that the libraries it links name but whose code
  # it never calls (Qt in a program that tests no window) would still be loaded and relocated at each start.
  target_link_options(${name} PRIVATE "LINKER:--as-needed")
  kiv_test_paths(${name}
    KIV_TEST_DATA_DIR "${CMAKE_SOURCE_DIR}/tests/data"
    KIV_BIN_DIR "${KIV_BIN_DIR}"
    KIV_TESTLIB_DIR "${CMAKE_BINARY_DIR}/testlib")
  # Only the test programs that match text take the pattern object in.
  target_link_libraries(${name} PRIVATE kiv_test_regex)
  # Named objects, store, caches and data folders of the test process's own, which the programs it starts
  # inherit: a user's session beside the tests is never met.
  target_link_libraries(${name} PRIVATE kiv_test_world)
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE ${ARG_LINK} kiv_gui_test_main GTest::gmock)
    set(_default gui)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest_main GTest::gmock)
    set(_default unit)
  endif()
  # Two definitions of one name in the program's own objects (a helper class of the same name in two
  # test files) are a fault the linker does not report.
  add_test(NAME OdrCheck.${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/odr_check.sh $<TARGET_OBJECTS:${name}>)
  set_tests_properties(OdrCheck.${name} PROPERTIES LABELS unit)
  # Listing a sanitizer build's tests can take longer than the default five seconds on a busy machine.
  # CTest reads every program's include file, one after another, before the first test runs: each program
  # is listed once (again only when it was built anew) and a test declared for each of its suites.
  # The sanitizer's own record of the thread-local blocks of loaded libraries can hold a range that is no
  # block at all (seen: 0x207e-0x800003180 after libraries were loaded and unloaded), and the leak check
  # at exit then crashes reading it after every test passed, about one run in forty: it keeps no record.
  set(_env "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp")
  set(_tests ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  string(CONFIGURE [=[
if(EXISTS "$<TARGET_FILE:@name@>")
  if(NOT EXISTS "@_tests@" OR NOT "@_tests@" IS_NEWER_THAN "$<TARGET_FILE:@name@>"
     OR NOT "@_tests@" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
     OR NOT "@_tests@" IS_NEWER_THAN "@KIV_SUITE_TESTS_SCRIPT@")
    include("@KIV_SUITE_TESTS_SCRIPT@")
    kiv_suite_tests(PROGRAM "$<TARGET_FILE:@name@>" TESTS_FILE "@_tests@"
      WORKING_DIR "@CMAKE_CURRENT_BINARY_DIR@" LABEL @_default@ LIST_TIMEOUT 120
      ENVIRONMENT [==[@_env@]==] SHARDS @ARG_SHARDS@)
  endif()
  include("@_tests@")
else()
  add_test(@name@_NOT_BUILT @name@_NOT_BUILT)
endif()
]=] _content @ONLY)
  file(GENERATE OUTPUT ${_include} CONTENT "${_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# kiv_fuzz_target(<name> SOURCES ... [LINK ...])
# A fuzz target for one reader of outside input: its sources define LLVMFuzzerTestOneInput, its sample inputs
# live in fuzz/corpus/<name>/. With KIV_FUZZ (clang) it is a libFuzzer program; in every other build it
# is linked with a replay main and run over its sample inputs as an ordinary test, so an input that once
# crashed a reader keeps being run by every build.
function(kiv_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  set(_target fuzz_${name})
  if(KIV_FUZZ)
    add_executable(${_target} ${ARG_SOURCES})
    target_compile_options(${_target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${_target} PRIVATE -fsanitize=fuzzer)
  else()
    # The replay main is compiled once for all targets.
    if(NOT TARGET kiv_fuzz_replay_main)
      add_library(kiv_fuzz_replay_main STATIC ${CMAKE_SOURCE_DIR}/fuzz/FuzzReplayMain.cpp)
    endif()
    add_executable(${_target} ${ARG_SOURCES})
    target_link_libraries(${_target} PRIVATE kiv_fuzz_replay_main)
  endif()
  set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  # One target builds them all: the fuzz build preset and fuzz/run.sh build only what fuzzing needs.
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${_target})
  target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  kiv_test_paths(${_target} KIV_BIN_DIR "${KIV_BIN_DIR}" KIV_TEST_DATA_DIR "${CMAKE_SOURCE_DIR}/tests/data")
  if(ARG_LINK)
    target_link_libraries(${_target} PRIVATE ${ARG_LINK})
  endif()
  if(NOT KIV_FUZZ)
    add_test(NAME FuzzReplay.${name} COMMAND ${_target} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(FuzzReplay.${name} PROPERTIES LABELS unit
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp")
  endif()
endfunction()
