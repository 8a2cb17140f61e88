# kiv_arm_fixtures(<list variable> OUT <folder> SOURCE_DIR <folder> SOURCES <file> ... VARIANTS <v> ...)
# Programs that the cross compiler builds at build time, never committed compiled. A variant is
# <byte order>_<optimisation>, as le_O0 or be_O2: Thumb code with strict DWARF 2. Appends the ELF
# files made to the list; nothing when the cross compiler is not installed.
function(kiv_arm_fixtures var)
  cmake_parse_arguments(ARG "" "OUT;SOURCE_DIR" "SOURCES;VARIANTS" ${ARGN})
  find_program(KIV_ARM_GCC arm-none-eabi-gcc)
  if(NOT KIV_ARM_GCC)
    return()
  endif()
  set(_made ${${var}})
  set(_depends)
  foreach(_source IN LISTS ARG_SOURCES)
    list(APPEND _depends ${ARG_SOURCE_DIR}/${_source})
  endforeach()
  foreach(_variant IN LISTS ARG_VARIANTS)
    string(REPLACE "_" ";" _parts ${_variant})
    list(GET _parts 0 _order)
    list(GET _parts 1 _opt)
    set(_flags -mthumb -gdwarf-2 -gstrict-dwarf -${_opt} -nostdlib)
    if(_order STREQUAL "be")
      list(APPEND _flags -mbig-endian)
    else()
      list(APPEND _flags -mlittle-endian)
    endif()
    add_custom_command(
      OUTPUT ${ARG_OUT}/${_variant}.elf
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUT}
      COMMAND ${KIV_ARM_GCC} ${_flags} -o ${ARG_OUT}/${_variant}.elf ${ARG_SOURCES}
      WORKING_DIRECTORY ${ARG_SOURCE_DIR}
      DEPENDS ${_depends}
      VERBATIM)
    list(APPEND _made ${ARG_OUT}/${_variant}.elf)
  endforeach()
  set(${var} ${_made} PARENT_SCOPE)
endfunction()
