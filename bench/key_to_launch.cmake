# The key-to-launch latency and its helpers: the probe it launches and the chain daemon it is
# compared with. The helpers live outside bench/, which holds only benchmark programs.
set(PELLIX_BENCH_HELPERS_DIR ${CMAKE_BINARY_DIR}/bench-helpers)
add_executable(pellix_launch_probe ${CMAKE_CURRENT_SOURCE_DIR}/key_to_launch/LaunchProbe.cpp)
set_target_properties(pellix_launch_probe PROPERTIES OUTPUT_NAME launch-probe
  RUNTIME_OUTPUT_DIRECTORY ${PELLIX_BENCH_HELPERS_DIR})
target_link_libraries(pellix_launch_probe PRIVATE pellix_settings)
add_executable(pellix_chain_daemon ${CMAKE_CURRENT_SOURCE_DIR}/key_to_launch/ChainDaemon.cpp)
set_target_properties(pellix_chain_daemon PROPERTIES OUTPUT_NAME chain-daemon
  RUNTIME_OUTPUT_DIRECTORY ${PELLIX_BENCH_HELPERS_DIR})
target_link_libraries(pellix_chain_daemon PRIVATE pellix_settings PkgConfig::XCB)

pellix_benchmark(key_to_launch SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/key_to_launch.cpp
  DEPS pellix_config pellix_settings PkgConfig::XCB)
target_compile_definitions(key_to_launch PRIVATE PELLIX_BINARY_DIR="${CMAKE_BINARY_DIR}"
  PELLIX_BENCH_HELPERS_DIR="${PELLIX_BENCH_HELPERS_DIR}")
add_dependencies(key_to_launch pellix_launch_probe pellix_chain_daemon)
if(TARGET pellix)
  add_dependencies(key_to_launch pellix)
endif()
get_property(bundled_plugin_targets GLOBAL PROPERTY PELLIX_BUNDLED_PLUGIN_TARGETS)
if(bundled_plugin_targets)
  add_dependencies(key_to_launch ${bundled_plugin_targets})
endif()
