pellix_benchmark(plugin_roundtrip SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_roundtrip.cpp DEPS pellix_plugins)
target_compile_definitions(plugin_roundtrip PRIVATE PELLIX_PLUGIN_OUTPUT_DIR="${PELLIX_PLUGIN_OUTPUT_DIR}")
# The compiled round trip runs a bundled package's program.
foreach(program pellix_plugin_core_running_apps pellix_plugin_core_shell)
  if(TARGET ${program})
    add_dependencies(plugin_roundtrip ${program})
  endif()
endforeach()
