pellix_benchmark(keyboard_grab SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/keyboard_grab.cpp DEPS pellix_platform_x11)
