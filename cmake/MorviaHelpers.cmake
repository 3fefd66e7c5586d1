# Shared CMake helpers of the project.

# Adds each listed folder that has a CMakeLists.txt; folders appear as work lands.
function(morvia_add_dirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# morvia_add_test(NAME name [WEB_ENGINE] [OWN_FAULT_HANDLER] SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest binary; its cases are registered with CTest one by one.
# Widget tests run offscreen; the web engine runs without its sandbox when
# the tests run as root. OWN_FAULT_HANDLER: the test crashes programs on
# purpose to test the client's own fault handler, which a sanitizer then
# leaves the fault signals to (MORVIA_SANITIZER_OWN_FAULT_HANDLER_ENV).
function(morvia_add_test)
  cmake_parse_arguments(T "WEB_ENGINE;OWN_FAULT_HANDLER" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT MORVIA_WITH_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A sanitizer build's programs run several times slower (the web engine's
  # pages and the service's answers too): each case's limit grows with it.
  if(MORVIA_ASAN OR MORVIA_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_WEB_ENGINE)
    # The programs that start the web engine end as soon as their results
    # are written (see web_engine_test_main.cpp).
    if(NOT TARGET morvia_web_engine_test_main)
      add_library(morvia_web_engine_test_main STATIC ${CMAKE_SOURCE_DIR}/cmake/web_engine_test_main.cpp)
      target_link_libraries(morvia_web_engine_test_main PUBLIC GTest::gtest)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock morvia_web_engine_test_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  # Every test runs offscreen, with the web engine's sandbox off (tests run
  # as root in CI) and with the source and output folders at hand. The
  # variables are given through the launcher so that both discovery and runs
  # see them.
  set(sanitizer_env ${MORVIA_SANITIZER_ENV})
  if(T_WEB_ENGINE AND MORVIA_SANITIZER_WEB_ENGINE_ENV)
    set(sanitizer_env ${MORVIA_SANITIZER_WEB_ENGINE_ENV})
  endif()
  if(T_OWN_FAULT_HANDLER AND MORVIA_SANITIZER_OWN_FAULT_HANDLER_ENV)
    set(sanitizer_env ${MORVIA_SANITIZER_OWN_FAULT_HANDLER_ENV})
  endif()
  set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
    MORVIA_SOURCE_DIR=${CMAKE_SOURCE_DIR} MORVIA_OUT_DIR=${MORVIA_OUT_DIR} ${sanitizer_env})
  if(T_LABELS)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# morvia_build_tool(target): a program the build runs to make files (a
# renderer, a generator). In a sanitizer build it is built without the
# sanitizer (see MORVIA_SANITIZED_TARGET), and so is everything it links from
# the tree: link the *_tool variant of a library there (morvia_platform_base_tool).
function(morvia_build_tool target)
  set_target_properties(${target} PROPERTIES MORVIA_BUILD_TOOL ON)
endfunction()

# morvia_add_bench(NAME name SOURCES ... [LIBS ...]): a Google Benchmark program, run by hand.
function(morvia_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT MORVIA_WITH_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # The floor table's main() is taken only by programs without their own.
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} morvia_bench_floor benchmark::benchmark)
endfunction()

# morvia_add_fuzzer(NAME name SOURCES ... [LIBS ...]): a libFuzzer target (clang only).
# Without MORVIA_WITH_FUZZ (the ordinary build, with the tests), a target
# with kept inputs (fuzz/corpus/<name>) is built as a replay instead: the same
# code fed each kept input once, as CTest's FuzzReplay.<name>. So the inputs
# that once found a fault are read in every test run, without the clang build
# that fuzzing itself needs (scripts/fuzz).
function(morvia_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT MORVIA_WITH_FUZZ)
    set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${F_NAME})
    if(MORVIA_WITH_TESTS AND IS_DIRECTORY ${corpus})
      add_executable(${F_NAME} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
      set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-replay AUTOMOC OFF)
      target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
      add_test(NAME FuzzReplay.${F_NAME} COMMAND ${F_NAME} ${corpus})
    endif()
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz AUTOMOC OFF)
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
endfunction()

# Precompiled headers for the Qt-heavy targets. Most of a Qt translation
# unit's time goes into the same Qt and standard headers, so every target with
# MORVIA_PCH_MIN_SOURCES or more C++ sources that links Qt gets them
# precompiled. With GCC the targets share one precompiled file per header set
# (a small target of its own makes it): one per target took about 12 s of a
# core and 180 MB of disk each, dozens of times over. A target with compile
# options of its own, from its folder or from a library it links, gets its
# own file, since GCC refuses one made with other options (-Winvalid-pch
# says so in the build's output). Called once, at the
# end of the top-level CMakeLists, so new folders need nothing; a target can
# opt out with the property MORVIA_NO_PCH. Off with -DMORVIA_PCH=OFF.
set(MORVIA_PCH_MIN_SOURCES 4 CACHE STRING "Least C++ sources of a target that gets precompiled headers")
set(MORVIA_PCH_CORE_HEADERS
  <algorithm> <cstdint> <functional> <map> <memory> <string> <vector>
  <QByteArray> <QDir> <QFile> <QObject> <QString> <QStringList> <QVariant>)
set(MORVIA_PCH_WIDGETS_HEADERS
  <QApplication> <QImage> <QPainter> <QPixmap> <QTimer> <QWidget>)

function(morvia_collect_targets out)
  morvia_collect_dirs(${CMAKE_SOURCE_DIR} dirs)
  set(targets "")
  foreach(dir ${dirs})
    get_property(dir_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${dir_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets of the tree that compile sources, without those that set the
# opt-out property `opt_out_property`.
function(morvia_compiled_targets out opt_out_property)
  morvia_collect_targets(all)
  set(result "")
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(opt_out ${t} ${opt_out_property})
    if(NOT opt_out)
      list(APPEND result ${t})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The target <name> that makes the precompiled headers <headers> (with the
# compile flags that <libs> bring) for other targets to reuse.
function(morvia_pch_host name libs)
  if(TARGET ${name})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(WRITE ${source} "// Makes the precompiled headers that other targets reuse.\n")
  add_library(${name} STATIC ${source})
  target_link_libraries(${name} PRIVATE ${libs})
  set_target_properties(${name} PROPERTIES MORVIA_NO_PCH TRUE AUTOMOC OFF)
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

# Whether a library that <target> links, at any depth, hands compile options
# to its users that the precompiled headers depend on (a package's
# -D_REENTRANT, say); Qt's own are the hosts' too.
function(morvia_links_compile_options target out)
  set(seen "")
  set(pending ${target})
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending t)
    if(t IN_LIST seen OR t MATCHES "^Qt6::")
      continue()
    endif()
    # An imported target of another folder (a package found there) is not
    # seen from here: what it hands on is not known.
    if(NOT TARGET ${t})
      if(t MATCHES "::")
        set(found TRUE)
      endif()
      continue()
    endif()
    list(APPEND seen ${t})
    if(NOT t STREQUAL target)
      get_target_property(options ${t} INTERFACE_COMPILE_OPTIONS)
      # A macro of a library's own (-DGTEST_HAS_PTHREAD=1) is one the
      # standard and Qt headers never read.
      if(options)
        list(FILTER options EXCLUDE REGEX "^-D[A-Za-z]")
      endif()
      if(options)
        set(found TRUE)
      endif()
    endif()
    # The target's own libraries, then what each hands on to its users.
    if(t STREQUAL target)
      get_target_property(libs ${t} LINK_LIBRARIES)
    else()
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    endif()
    if(libs)
      list(FILTER libs EXCLUDE REGEX "^\\$<")
      list(APPEND pending ${libs})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(morvia_apply_pch)
  if(NOT MORVIA_PCH)
    return()
  endif()
  morvia_compiled_targets(targets MORVIA_NO_PCH)
  get_directory_property(top_options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  foreach(t ${targets})
    # Object libraries keep their headers as they are.
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    # The headers are C++: a target with C sources is left alone.
    set(c_sources ${sources})
    list(FILTER c_sources INCLUDE REGEX "\\.c$")
    if(c_sources)
      continue()
    endif()
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count LESS MORVIA_PCH_MIN_SOURCES)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(NOT libs)
      set(libs "")
    endif()
    # Libraries that bring Qt Widgets in through the platform layer count too.
    if(libs MATCHES "Qt6::Widgets|Qt6::WebEngineWidgets|morvia_platform(;|$)|morvia_core|skincontrl")
      set(headers ${MORVIA_PCH_CORE_HEADERS} ${MORVIA_PCH_WIDGETS_HEADERS})
      set(host morvia_pch_widgets)
      set(host_libs Qt6::Widgets)
    elseif(libs MATCHES "Qt6::Core|morvia_platform_base")
      set(headers ${MORVIA_PCH_CORE_HEADERS})
      set(host morvia_pch_core)
      set(host_libs Qt6::Core)
    else()
      continue()
    endif()
    get_target_property(options ${t} COMPILE_OPTIONS)
    get_target_property(dir ${t} SOURCE_DIR)
    get_directory_property(dir_options DIRECTORY ${dir} COMPILE_OPTIONS)
    morvia_links_compile_options(${t} linked_options)
    # (A target starts with its folder's options.)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND "${options}" STREQUAL "${top_options}"
       AND "${dir_options}" STREQUAL "${top_options}" AND NOT linked_options)
      morvia_pch_host(${host} ${host_libs} ${headers})
      target_precompile_headers(${t} REUSE_FROM ${host})
    else()
      target_precompile_headers(${t} PRIVATE ${headers})
    endif()
  endforeach()
endfunction()

# Every folder below dir, dir first.
function(morvia_collect_dirs dir out)
  set(dirs ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    morvia_collect_dirs(${sub} sub_dirs)
    list(APPEND dirs ${sub_dirs})
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# Tests added with plain add_test (scripts, programs run as tests) do not go
# through the launcher of morvia_add_test: the sanitizer options are written to
# <build>/sanitizer.env, which scripts/sanitize exports before it runs CTest,
# and CTest itself sets them when it reads the build's test list, so that a
# plain `ctest` in a sanitizer build (a shell that did not export the file's
# lines) still runs the scripts' programs with the suppressions and the
# stop at the first report. Values already in the environment are kept.
function(morvia_apply_sanitizer_env)
  set(ctest_env ${CMAKE_BINARY_DIR}/sanitizer-env.cmake)
  if(NOT MORVIA_SANITIZER_ENV)
    file(REMOVE ${CMAKE_BINARY_DIR}/sanitizer.env ${ctest_env})
    return()
  endif()
  list(JOIN MORVIA_SANITIZER_ENV "\n" lines)
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer.env "${lines}\n")
  set(script "")
  foreach(entry ${MORVIA_SANITIZER_ENV})
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} name)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 value)
    string(APPEND script "if(NOT DEFINED ENV{${name}})\n  set(ENV{${name}} [==[${value}]==])\nendif()\n")
  endforeach()
  file(WRITE ${ctest_env} "${script}")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_env})
endfunction()

# The programs and libraries that land in the output folder find one another
# there through the path they are installed with ("$ORIGIN"), in the build
# too. A build-only path would be padded by CMake with an empty entry, room
# for its rewrite at install, and the dynamic loader reads an empty entry as
# the working folder: every start would look for each library in whatever
# folder it was started from (a planted copy would be loaded) before the
# system's. Targets with a search path of their own keep it.
function(morvia_apply_out_rpath)
  morvia_collect_targets(targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(dir ${t} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY)$")
      get_target_property(dir ${t} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    get_target_property(path ${t} BUILD_RPATH)
    if(dir STREQUAL MORVIA_OUT_DIR AND (NOT path OR path STREQUAL MORVIA_OUT_DIR))
      set_target_properties(${t} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    endif()
  endforeach()
endfunction()

# Unity builds: a target's sources compiled a few at a time as one file, so
# the headers they share (Qt, the records, GoogleTest) are read and their
# templates made once per batch instead of once per file. The build's
# processor time is what keeps CI on two cores within its budget. Targets
# whose files clash when merged (file-local helpers of the same name) opt out
# with the property MORVIA_NO_UNITY. Off with -DMORVIA_UNITY=OFF.
option(MORVIA_UNITY "Compile each target's sources in batches" ON)
# Targets whose files define file-local helpers of the same names (each file
# stands alone) would be listed here and compiled file by file until their
# helpers are shared; none are now.
set(MORVIA_UNITY_CLASHES)
set(MORVIA_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
function(morvia_apply_unity)
  if(NOT MORVIA_UNITY)
    return()
  endif()
  morvia_compiled_targets(targets MORVIA_NO_UNITY)
  foreach(t ${targets})
    if(t IN_LIST MORVIA_UNITY_CLASHES)
      continue()
    endif()
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MORVIA_UNITY_BATCH})
  endforeach()
endfunction()

# morvia_e2e_test(name quiet_seconds): the properties of a run of the real
# program under a virtual display (a script using scripts/lib/e2e-common.sh).
# Each run has its own display, service, home and runtime folders, so runs
# may go side by side; but a run keeps about one core busy (a client with its
# web engine, the display, the service), so at most two go at once: each
# holds one of two locks, "x_display_1" or "x_display_2", the one whose runs
# add up to fewer seconds so far. It exits 77 when a tool it needs is
# missing. Every wait inside it is a limit, not a pause, set for a quiet
# machine; those limits (MORVIA_E2E_SLOW, read by e2e-common.sh) and CTest's
# for the whole run (quiet_seconds) are multiplied by MORVIA_E2E_TIME_FACTOR:
# 3 holds on a machine at twice its cores' load, and a sanitizer build's
# programs run several times slower again. Only a run that fails waits that
# long; CTest and the run itself still print each run's own time.
# morvia_e2e_test(name quiet_seconds CLIENTS 2): a run that drives a second
# client beside the first. In a sanitizer build it holds both locks, so it
# goes alone: two instrumented clients with their web engines keep several
# cores busy, and beside another such run their pages and room steps came
# after even the lengthened limits.
if(MORVIA_ASAN OR MORVIA_TSAN)
  set(MORVIA_E2E_TIME_FACTOR 8 CACHE STRING "Factor of the end-to-end runs' time limits")
else()
  set(MORVIA_E2E_TIME_FACTOR 3 CACHE STRING "Factor of the end-to-end runs' time limits")
endif()
function(morvia_e2e_test name quiet_seconds)
  cmake_parse_arguments(E2E "" "CLIENTS" "" ${ARGN})
  math(EXPR timeout "${quiet_seconds} * ${MORVIA_E2E_TIME_FACTOR}")
  get_property(first GLOBAL PROPERTY MORVIA_E2E_SECONDS_1)
  get_property(second GLOBAL PROPERTY MORVIA_E2E_SECONDS_2)
  if(NOT first)
    set(first 0)
  endif()
  if(NOT second)
    set(second 0)
  endif()
  if((MORVIA_ASAN OR MORVIA_TSAN) AND E2E_CLIENTS GREATER 1)
    set(locks x_display_1 x_display_2)
    math(EXPR first "${first} + ${quiet_seconds}")
    math(EXPR second "${second} + ${quiet_seconds}")
  elseif(second LESS first)
    set(locks x_display_2)
    math(EXPR second "${second} + ${quiet_seconds}")
  else()
    set(locks x_display_1)
    math(EXPR first "${first} + ${quiet_seconds}")
  endif()
  set_property(GLOBAL PROPERTY MORVIA_E2E_SECONDS_1 ${first})
  set_property(GLOBAL PROPERTY MORVIA_E2E_SECONDS_2 ${second})
  # COST: without CTest's own figures of an earlier run (a fresh clone, as
  # in CI) the long runs start first, so that the short tests fill the slot
  # beside them instead of the runs queueing on their two locks at the end.
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}" SKIP_RETURN_CODE 77 TIMEOUT ${timeout}
    COST ${quiet_seconds} ENVIRONMENT MORVIA_E2E_SLOW=${MORVIA_E2E_TIME_FACTOR})
endfunction()
