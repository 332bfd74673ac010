# pellix_plugin_package(<package> [PROGRAM <file name> SOURCES <files...> [PLAIN]]
#                       [MANIFEST_TEMPLATE <file> MANIFEST_GENERATOR <target>])
# PLAIN builds the program without Qt, on the Qt-free protocol code (PlainPluginProgram.h).
# Puts the package's plugin.json into ${PELLIX_PLUGIN_OUTPUT_DIR}/<package>/ and builds its
# program there. The manifest is the package's plugin.json copied as it is, or, with a generator,
# what the generator program writes from the template. Program and manifest targets are collected
# in the global property PELLIX_BUNDLED_PLUGIN_TARGETS so tests that run the bundled packages can
# depend on them.
include_guard(GLOBAL)

set(PELLIX_PLUGIN_SHARED_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "Shared code of the bundled plugin programs")

# pellix_plugin_shared_library(<plain|qt>): the protocol code every plugin program links, built once.
# PLAIN programs get it without Qt (PlainPluginProgram.h): such a program starts in a fraction of the
# time, and it starts on the key path. The others get it on Qt (PluginProgram.h).
function(pellix_plugin_shared_library variant)
  set(name pellix_plugin_shared_${variant})
  if(TARGET ${name})
    return()
  endif()
  set(sources ${PELLIX_PLUGIN_SHARED_DIR}/CommandStart.cpp ${PELLIX_PLUGIN_SHARED_DIR}/PlainText.cpp
    ${PELLIX_PLUGIN_SHARED_DIR}/ShellWords.cpp)
  if(variant STREQUAL "plain")
    list(APPEND sources ${PELLIX_PLUGIN_SHARED_DIR}/PlainPluginProgram.cpp ${PELLIX_PLUGIN_SHARED_DIR}/PlainJson.cpp
      ${PELLIX_PLUGIN_SHARED_DIR}/CommandOutcome.cpp)
    set(deps pellix_settings)
  else()
    list(APPEND sources ${PELLIX_PLUGIN_SHARED_DIR}/PluginProgram.cpp)
    set(deps pellix_config)
  endif()
  add_library(${name} STATIC ${sources})
  if(variant STREQUAL "plain")
    # Nothing of Qt is used, so there is nothing for moc.
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  endif()
  target_include_directories(${name} PUBLIC ${PELLIX_PLUGIN_SHARED_DIR})
  target_link_libraries(${name} PUBLIC ${deps})
endfunction()

function(pellix_plugin_package package)
  cmake_parse_arguments(ARG "PLAIN" "PROGRAM;MANIFEST_TEMPLATE;MANIFEST_GENERATOR" "SOURCES" ${ARGN})
  set(output_dir ${PELLIX_PLUGIN_OUTPUT_DIR}/${package})
  string(MAKE_C_IDENTIFIER ${package} target_suffix)
  if(ARG_MANIFEST_GENERATOR)
    # The generator may be a sanitizer build; its process-exit leak report is not the build's business.
    add_custom_command(OUTPUT ${output_dir}/plugin.json
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
        $<TARGET_FILE:${ARG_MANIFEST_GENERATOR}> ${ARG_MANIFEST_TEMPLATE} ${output_dir}/plugin.json
      DEPENDS ${ARG_MANIFEST_GENERATOR} ${ARG_MANIFEST_TEMPLATE}
      COMMENT "Generating the manifest of ${package}"
      VERBATIM)
    add_custom_target(pellix_plugin_manifest_${target_suffix} ALL DEPENDS ${output_dir}/plugin.json)
    set_property(GLOBAL APPEND PROPERTY PELLIX_BUNDLED_PLUGIN_TARGETS pellix_plugin_manifest_${target_suffix})
    install(FILES ${output_dir}/plugin.json DESTINATION share/pellix/plugins/${package})
  else()
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/plugin.json ${output_dir}/plugin.json COPYONLY)
    install(FILES ${output_dir}/plugin.json DESTINATION share/pellix/plugins/${package})
  endif()
  if(ARG_PROGRAM)
    set(target pellix_plugin_${target_suffix})
    # The shared protocol code and a program source used by several packages compile once per tree.
    set(variant qt)
    if(ARG_PLAIN)
      set(variant plain)
    endif()
    pellix_plugin_shared_library(${variant})
    set(objects)
    foreach(source IN LISTS ARG_SOURCES)
      string(MAKE_C_IDENTIFIER "${variant}_${source}" key)
      string(MD5 key "${key}")
      set(object_library pellix_plugin_objects_${key})
      if(NOT TARGET ${object_library})
        add_library(${object_library} OBJECT ${source})
        if(ARG_PLAIN)
          set_target_properties(${object_library} PROPERTIES AUTOMOC OFF)
        endif()
        target_link_libraries(${object_library} PRIVATE pellix_plugin_shared_${variant})
      endif()
      list(APPEND objects $<TARGET_OBJECTS:${object_library}>)
    endforeach()
    add_executable(${target} ${objects})
    if(ARG_PLAIN)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_PROGRAM} RUNTIME_OUTPUT_DIRECTORY ${output_dir})
    target_link_libraries(${target} PRIVATE pellix_plugin_shared_${variant})
    if(ARG_PLAIN AND NOT PELLIX_SANITIZE)
      # The C++ runtime linked in spares the loader its largest library at every start.
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    set_property(GLOBAL APPEND PROPERTY PELLIX_BUNDLED_PLUGIN_TARGETS ${target})
    install(TARGETS ${target} RUNTIME DESTINATION share/pellix/plugins/${package})
  endif()
endfunction()
