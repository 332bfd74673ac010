pellix_benchmark(engine_key_handling SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_key_handling.cpp
  DEPS pellix_engine pellix_settings)
target_include_directories(engine_key_handling PRIVATE ${PROJECT_SOURCE_DIR}/tests)
