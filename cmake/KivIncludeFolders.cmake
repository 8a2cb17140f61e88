# The include folders each target of a source folder compiles with, as the compiler is given them (its own
# and those its libraries hand on), written at generate time for the layer check: an include without a
# folder prefix is found through them, so the check can only see where it leads by following them too.
#
#   kiv_write_include_folders(<output> <folder> ...)
#
# One line a target built in or below one of the folders: its source folder, its sources and its include
# folders, the three fields parted by tabs and the entries of a field by "|".

function(_kiv_targets_below dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _kiv_targets_below(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

function(kiv_write_include_folders output)
  set(_folders)
  foreach(_top IN LISTS ARGN)
    list(APPEND _folders ${_top}/)
  endforeach()
  get_property(_subdirs DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  set(_lines)
  foreach(_sub IN LISTS _subdirs)
    set(_wanted OFF)
    foreach(_folder IN LISTS _folders)
      string(FIND "${_sub}/" "${_folder}" _at)
      if(_at EQUAL 0)
        set(_wanted ON)
      endif()
    endforeach()
    if(NOT _wanted)
      continue()
    endif()
    _kiv_targets_below(${_sub} _targets)
    foreach(_target IN LISTS _targets)
      get_target_property(_type ${_target} TYPE)
      # What is never compiled has no search path of its own.
      if(_type STREQUAL "INTERFACE_LIBRARY" OR _type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(_dir ${_target} SOURCE_DIR)
      string(APPEND _lines "${_dir}\t$<JOIN:$<TARGET_PROPERTY:${_target},SOURCES>,|>\t"
        "$<JOIN:$<TARGET_PROPERTY:${_target},INCLUDE_DIRECTORIES>,|>\n")
    endforeach()
  endforeach()
  file(GENERATE OUTPUT ${output} CONTENT "${_lines}")
endfunction()
