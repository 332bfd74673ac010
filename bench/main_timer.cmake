pellix_benchmark(main_timer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main_timer.cpp DEPS pellix_core)
