pellix_benchmark(config_store SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/config_store.cpp DEPS pellix_config)
