pellix_benchmark(first_start_tray SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/first_start_tray.cpp DEPS pellix_config PkgConfig::XCB)
target_compile_definitions(first_start_tray PRIVATE PELLIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
