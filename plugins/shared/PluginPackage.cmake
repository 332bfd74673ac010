# pellix_plugin_package(<package> [PROGRAM <file name> SOURCES <files...>])
# Copies the package's plugin.json into ${PELLIX_PLUGIN_OUTPUT_DIR}/<package>/ and builds its
# program there. Program targets are collected in the global property PELLIX_BUNDLED_PLUGIN_TARGETS
# so tests that run the bundled packages can depend on them.
include_guard(GLOBAL)

set(PELLIX_PLUGIN_SHARED_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "Shared code of the bundled plugin programs")

function(pellix_plugin_package package)
  cmake_parse_arguments(ARG "" "PROGRAM" "SOURCES" ${ARGN})
  set(output_dir ${PELLIX_PLUGIN_OUTPUT_DIR}/${package})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/plugin.json ${output_dir}/plugin.json COPYONLY)
  if(ARG_PROGRAM)
    string(MAKE_C_IDENTIFIER ${package} target_suffix)
    set(target pellix_plugin_${target_suffix})
    add_executable(${target} ${ARG_SOURCES} ${PELLIX_PLUGIN_SHARED_DIR}/PluginProgram.cpp)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_PROGRAM} RUNTIME_OUTPUT_DIRECTORY ${output_dir})
    target_include_directories(${target} PRIVATE ${PELLIX_PLUGIN_SHARED_DIR})
    target_link_libraries(${target} PRIVATE pellix_config)
    set_property(GLOBAL APPEND PROPERTY PELLIX_BUNDLED_PLUGIN_TARGETS ${target})
  endif()
endfunction()
