pellix_benchmark(window_registry SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window_registry.cpp DEPS pellix_app pellix_platform_x11)
