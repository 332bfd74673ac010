pellix_benchmark(config_document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/config_document.cpp DEPS pellix_config)
