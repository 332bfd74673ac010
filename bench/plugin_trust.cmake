pellix_benchmark(plugin_trust SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_trust.cpp DEPS pellix_plugins)
