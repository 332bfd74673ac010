# Shared compile settings and the helpers that define every library, test and benchmark.

add_library(pellix_settings INTERFACE)
target_compile_options(pellix_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor -Werror)
target_compile_definitions(pellix_settings INTERFACE
  QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER QT_NO_FOREACH QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
target_include_directories(pellix_settings INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(PELLIX_SANITIZE)
  target_compile_options(pellix_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(pellix_settings INTERFACE -fsanitize=address,undefined)
endif()

set(PELLIX_PCH_CORE <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QObject> <QtCore/QJsonValue>
  <functional> <memory> <optional> <vector>)
set(PELLIX_PCH_WIDGETS ${PELLIX_PCH_CORE} <QtWidgets/QWidget> <QtGui/QPainter>)

# pellix_library(<name> DIR <folder> [GUI|WIDGETS] [DEPS <targets...>])
# One static library per folder; the sources are the folder's own files (not its sub-folders),
# except main.cpp, which belongs to an executable.
# A folder without sources yet becomes an interface library so dependants still configure.
function(pellix_library name)
  cmake_parse_arguments(ARG "GUI;WIDGETS" "DIR" "DEPS" ${ARGN})
  file(GLOB headers CONFIGURE_DEPENDS ${ARG_DIR}/*.h)
  file(GLOB cpp_sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  list(FILTER cpp_sources EXCLUDE REGEX "/main\\.cpp$")
  set(qt Qt6::Core)
  set(pch ${PELLIX_PCH_CORE})
  if(ARG_WIDGETS)
    set(qt Qt6::Widgets)
    set(pch ${PELLIX_PCH_WIDGETS})
  elseif(ARG_GUI)
    set(qt Qt6::Gui)
  endif()
  if(cpp_sources)
    add_library(${name} STATIC ${cpp_sources} ${headers})
    target_link_libraries(${name} PUBLIC pellix_settings ${qt} ${ARG_DEPS})
    # The first library of each header set builds the precompiled header; the others reuse it.
    # A header per target made the sanitizer tree several gigabytes larger and slower to build.
    set(kind core)
    if(ARG_WIDGETS)
      set(kind widgets)
    endif()
    get_property(donor GLOBAL PROPERTY PELLIX_PCH_DONOR_${kind})
    if(donor)
      target_precompile_headers(${name} REUSE_FROM ${donor})
    else()
      target_precompile_headers(${name} PRIVATE ${pch})
      set_property(GLOBAL PROPERTY PELLIX_PCH_DONOR_${kind} ${name})
    endif()
  else()
    add_library(${name} INTERFACE ${headers})
    target_link_libraries(${name} INTERFACE pellix_settings ${qt} ${ARG_DEPS})
  endif()
endfunction()

# pellix_test(<name> DIR <folder> LABEL <unit|offscreen|x11> [DEPS <targets...>])
# All .cpp files of the folder form one GoogleTest executable; its cases are registered with CTest.
function(pellix_test name)
  cmake_parse_arguments(ARG "" "DIR;LABEL" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  file(GLOB cpp_sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT cpp_sources)
    return()
  endif()
  # The label is compiled in, so a test binary run by hand gets the right Qt application object.
  set(label_source ${CMAKE_BINARY_DIR}/test_labels/${name}_label.cpp)
  file(CONFIGURE OUTPUT ${label_source} CONTENT "extern const char *const pellixTestLabel;\nconst char *const pellixTestLabel = \"${ARG_LABEL}\";\n")
  add_executable(${name} ${sources} ${label_source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE pellix_test_support ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE PELLIX_TEST_LABEL="${ARG_LABEL}"
    PELLIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PELLIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Every test executable reuses one precompiled header (see pellix_library).
  target_precompile_headers(${name} REUSE_FROM pellix_test_support)
  set(env "PELLIX_TEST_LABEL=${ARG_LABEL}")
  if(ARG_LABEL STREQUAL "offscreen")
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(PELLIX_SANITIZE)
    # Each test carries its own sanitizer options, so a plain ctest run (also inside
    # tests/x11/with-display) reports leaks and undefined behaviour the same way scripts/test does.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  # A desktop's platform theme plugin would change fonts, icons and dialogs under the tests.
  list(APPEND env "QT_QPA_PLATFORMTHEME=")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  # gtest_discover_tests keeps only the first entry of a list-valued property, so the environment
  # and the label are set by a script of our own that CTest reads after the discovered tests
  # (<name>_TESTS). Suites named *ScreenshotTest / *ScreenshotsTest only draw pictures for a person
  # to look at: they get the label "screenshots", which scripts/screenshots runs, not a test label.
  set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(CONFIGURE OUTPUT ${env_script} @ONLY CONTENT [==[
foreach(test IN LISTS @name@_TESTS)
  set(label @ARG_LABEL@)
  if(test MATCHES "^[A-Za-z]+Screenshots?Test\\.")
    set(label screenshots)
  endif()
  set_tests_properties("${test}" PROPERTIES LABELS ${label} ENVIRONMENT [=[@env@]=])
endforeach()
]==])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
endfunction()

# pellix_benchmark(<name> SOURCES <files...> DEPS <targets...>)
function(pellix_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_DEPS})
endfunction()
