pellix_benchmark(running_choices SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/running_choices.cpp
  DEPS pellix_config pellix_platform_x11 PkgConfig::XCB)
target_compile_definitions(running_choices PRIVATE PELLIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
if(TARGET pellix)
  add_dependencies(running_choices pellix)
endif()
