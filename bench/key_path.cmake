pellix_benchmark(key_path SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/key_path.cpp DEPS pellix_engine pellix_settings)
