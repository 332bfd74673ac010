# Fails when a file under src/ includes a header of a higher floor. A floor lists folders; a folder's
# subfolders stand on its floor unless listed themselves. Folders on one floor may include each other.
#
#   cmake -DSOURCE_DIR=<repository>/src -P check-include-floors.cmake
set(floors
  "core"
  "config"
  "windows"
  "commands"
  "platform/linux,platform/xdg"
  "engine"
  "navigation,engine/overlay,platform/qt"
  "navigation/widgets,platform/x11"
  "services"
  "ui"
  "app")

# Sets <out> to the floor number (1 = lowest) of <folder>, or to "" when no floor lists it.
function(floor_of folder out)
  set(best "")
  set(best_length -1)
  set(number 0)
  foreach(floor IN LISTS floors)
    math(EXPR number "${number} + 1")
    string(REPLACE "," ";" members "${floor}")
    foreach(member IN LISTS members)
      string(LENGTH "${member}" length)
      if((folder STREQUAL member OR folder MATCHES "^${member}/") AND length GREATER best_length)
        set(best ${number})
        set(best_length ${length})
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(number 0)
foreach(floor IN LISTS floors)
  math(EXPR number "${number} + 1")
  message(STATUS "floor ${number}: ${floor}")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  get_filename_component(folder "${source}" DIRECTORY)
  floor_of("${folder}" own)
  if(own STREQUAL "")
    string(APPEND faults "\n  src/${source}: its folder ${folder} stands on no floor; add it to the list above")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT EXISTS "${SOURCE_DIR}/${header}")
      continue()
    endif()
    get_filename_component(target "${header}" DIRECTORY)
    floor_of("${target}" theirs)
    if(NOT theirs STREQUAL "" AND theirs GREATER own)
      string(APPEND faults "\n  src/${source} (floor ${own}) includes ${header} (floor ${theirs})")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes that run up a floor:${faults}")
endif()
