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
  # Position-dependent executables start about a third quicker under the sanitizers: the loader
  # has no relocations of their own to apply, and tests start them over and over.
  target_link_options(pellix_settings INTERFACE -fsanitize=address,undefined
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# Unity builds: each library, test and plugin program compiles its sources in batches, one
# translation unit per batch, so the Qt, GoogleTest and sanitizer work done for every header is
# done once per batch instead of once per file.
# The sources of a batch share one translation unit, so names at file scope (also inside
# `namespace {}`) must differ across the files of a folder. Where two files of one folder define
# the same helper, rename one of them; where that is not practical, keep the file out of the
# batches by adding it to PELLIX_UNITY_SKIP below (path relative to the source root), which
# compiles it on its own. The batches take about a third off a clean build of the sanitizer tree;
# PELLIX_UNITY_BUILD=OFF compiles every file on its own, for example to find such a clash quickly.
# Batches of 16 parse the shared headers half as often as batches of 8; most folders fit in one.
option(PELLIX_UNITY_BUILD "Compile sources in batches (unity build)" ON)
set(PELLIX_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch; 0: one batch per target")
set(PELLIX_UNITY_SKIP
  src/app/PermissionsView.cpp
  src/services/update/AppcastUpdater.cpp
  src/engine/HotkeyManager.cpp
  src/navigation/widgets/HintOverlaySurface.cpp
  src/navigation/widgets/ShortcutActionButton.cpp
  src/platform/x11/X11KeyboardTapDecisions.cpp
  src/platform/x11/X11KeyboardTapGrabberProcess.cpp
  src/platform/x11/X11KeyboardTapGrabs.cpp
  src/platform/x11/X11KeyboardTapKeeping.cpp
  src/platform/x11/X11KeyboardTapReader.cpp
  src/platform/x11/X11KeyboardTapRequests.cpp
  src/platform/x11/X11KeyboardTapSession.cpp
  src/platform/x11/X11OverlayWindowHints.cpp
  src/platform/x11/X11Session.cpp
  src/platform/x11/X11WindowAccessibilityController.cpp
  src/platform/x11/X11WindowActivator.cpp
  src/platform/x11/X11WindowObservation.cpp
  src/platform/x11/X11WindowServerSymbolResolver.cpp
  src/platform/x11/X11WindowSummoner.cpp
  src/ui/list/HierarchyRowPresentation.cpp
  src/ui/settings/PluginsSettingsView.cpp
  src/ui/settings/demo/DemoPreparationService.cpp
  src/ui/settings/demo/ProcessDemoGitRunner.cpp
  src/windows/CGWindowOrderingProvider.cpp
  src/windows/PrivateWindowServer.cpp
  tests/commands/plugins/PluginManifestValidationTest.cpp
  tests/config/KeyTokenStreamTest.cpp
  tests/engine/KeyboardMonitorTest.cpp
  tests/navigation/HintTargetSyncTest.cpp
  tests/ui/settings/ConfigFileSettingsTest.cpp
  tests/windows/PrivateWindowServerTest.cpp
  tests/windows/WindowFocusCoordinatorTest.cpp
  tests/windows/WindowOrderingTest.cpp
  tests/x11/app/ConfigReloadOnDisplayTest.cpp
  tests/x11/app/DebugOverlayOnDisplayTest.cpp
  tests/x11/app/KeyboardSafetyOnDisplayTest.cpp
  tests/x11/app/MainWindowOnDisplayTest.cpp
  tests/x11/app/PellixApplicationOnDisplayTest.cpp
)

# pellix_unity(<target>): batches the target's sources, except those in PELLIX_UNITY_SKIP.
function(pellix_unity target)
  if(NOT PELLIX_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${PELLIX_UNITY_BATCH_SIZE})
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    if(relative IN_LIST PELLIX_UNITY_SKIP)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# pellix_moc_without_pch(<target> <files...>): where no file of a target declares a Qt meta-object,
# moc's compilation file is empty, and loading the precompiled header would be its only work.
function(pellix_moc_without_pch target)
  foreach(file IN LISTS ARGN)
    file(STRINGS ${file} meta REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
    if(meta)
      return()
    endif()
  endforeach()
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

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
    pellix_unity(${name})
    pellix_moc_without_pch(${name} ${cpp_sources} ${headers})
  else()
    add_library(${name} INTERFACE ${headers})
    target_link_libraries(${name} INTERFACE pellix_settings ${qt} ${ARG_DEPS})
  endif()
endfunction()

# pellix_test(<name> DIR <folder> LABEL <unit|offscreen|x11> [SHARDS <n>] [ALONE] [OPTIMIZED]
#             [DEPS <targets...>] [ENV <NAME=value...>])
# All .cpp files of the folder form one GoogleTest executable; its cases are registered with CTest.
# Test code is compiled without optimization: it is about half of the compile time of the sanitizer
# tree, and -O0 needs about half the CPU time for it, while the code under test keeps the tree's
# optimization and the sanitizers stay on everywhere. OPTIMIZED keeps the tree's optimization for a
# test whose own code is part of what it measures.
# ENV adds to the cases' environment; a QT_QPA_PLATFORM there replaces the label's plain offscreen
# platform (for screens of other sizes).
function(pellix_test name)
  cmake_parse_arguments(ARG "ALONE;OPTIMIZED" "DIR;LABEL;SHARDS" "DEPS;ENV" ${ARGN})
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
  if(ARG_OPTIMIZED)
    # The shared precompiled header is built at -O0, and the compiler takes none built at another level.
    set_target_properties(${name} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  else()
    target_compile_options(${name} PRIVATE -O0)
    # Every test executable reuses one precompiled header (see pellix_library).
    target_precompile_headers(${name} REUSE_FROM pellix_test_support)
  endif()
  pellix_unity(${name})
  pellix_moc_without_pch(${name} ${sources})
  set(env "PELLIX_TEST_LABEL=${ARG_LABEL}")
  if(ARG_LABEL STREQUAL "offscreen" AND NOT ARG_ENV MATCHES "QT_QPA_PLATFORM=")
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  list(APPEND env ${ARG_ENV})
  if(PELLIX_SANITIZE)
    # Each test carries its own sanitizer options, so a plain ctest run (also inside
    # tests/x11/with-display) reports leaks and undefined behaviour the same way scripts/test does.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  # A desktop's platform theme plugin would change fonts, icons and dialogs under the tests.
  list(APPEND env "QT_QPA_PLATFORMTHEME=")
  # A real-display test holds one display while it runs: run with a CTest resource file that lists
  # several (scripts/test), such tests run at once, each on its own display (see run-cases).
  set(displays "")
  if(ARG_LABEL STREQUAL "x11")
    set(displays "displays:1")
  endif()
  # CTest lists, labels and reports every case on its own, but tests/support/run-cases runs the
  # cases in SHARDS processes (setup tests named <name>.<shard>) and runs a case on its own only
  # where its shard did not pass cleanly. ALONE keeps one process per case.
  set(run_cases ${PROJECT_SOURCE_DIR}/tests/support/run-cases)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${run_cases})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  set(fixture "")
  if(NOT ARG_ALONE)
    set(fixture ${name})
    if(NOT ARG_SHARDS)
      set(ARG_SHARDS 1)
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.${shard} COMMAND ${run_cases} --all $<TARGET_FILE:${name}> ${shard} ${ARG_SHARDS})
      # A shared run stops itself after 300 s (see run-cases), before CTest would stop it.
      set_tests_properties(${name}.${shard} PROPERTIES FIXTURES_SETUP ${name} LABELS ${ARG_LABEL}
        TIMEOUT 360 ENVIRONMENT "${env}" RESOURCE_GROUPS "${displays}")
    endforeach()
    add_test(NAME ${name}.clean COMMAND ${run_cases} --clean $<TARGET_FILE:${name}>)
    set_tests_properties(${name}.clean PROPERTIES FIXTURES_CLEANUP ${name} LABELS ${ARG_LABEL})
  endif()
  # gtest_discover_tests keeps only the first entry of a list-valued property, so the environment
  # and the label are set by a script of our own that CTest reads after the discovered tests
  # (<name>_TESTS). Suites named *ScreenshotTest / *ScreenshotsTest only draw pictures for a person
  # to look at: they get the label "screenshots", which scripts/screenshots runs, not a test label.
  set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(CONFIGURE OUTPUT ${env_script} @ONLY CONTENT [==[
foreach(test IN LISTS @name@_TESTS)
  if(test MATCHES "^[A-Za-z]+Screenshots?Test\\.")
    set_tests_properties("${test}" PROPERTIES LABELS screenshots ENVIRONMENT [=[@env@]=]
      RESOURCE_GROUPS "@displays@")
  else()
    set_tests_properties("${test}" PROPERTIES LABELS @ARG_LABEL@ ENVIRONMENT [=[@env@]=]
      FIXTURES_REQUIRED "@fixture@" RESOURCE_GROUPS "@displays@")
  endif()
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
  if(PELLIX_SANITIZE)
    # Figures come only from an unsanitized tree (scripts/bench); a sanitizer tree only shows that
    # the benchmarks build, so their own code is compiled without optimization, like the tests'.
    target_compile_options(${name} PRIVATE -O0)
  endif()
endfunction()
