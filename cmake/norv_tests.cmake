# How tests, benchmarks and header checks are added. Every test carries exactly one label, its
# kind, and the sanitizer runs select by kind, so a new test folder is covered by naming the kind
# of its tests where it adds them:
#
#   unit     one part on its own, or in the reference host on the calling thread.
#            Runs in `make test` and under AddressSanitizer + UBSan.
#   threads  threads meet: the sample transport, clocks and queues, real-time mode, audio blocks
#            reaching objects, the scope fed from another thread, stress.
#            Runs in `make test`, under ThreadSanitizer and under AddressSanitizer + UBSan.
#   model    a fuzz target replaying its seed corpus (and, without libFuzzer, generated inputs)
#            against a model. Runs in `make test` and under AddressSanitizer + UBSan.
#   fuzz     a libFuzzer target exploring for NORV_FUZZ_SECONDS. Exists only in fuzz builds,
#            where `make test-asan` runs it beside the other kinds and `make fuzz` on its own.
#   cli      the zelk binary run as a user runs it, in subprocesses. Runs in `make test` only:
#            it drives the same code the in-process kinds reach directly.
#   bench    benchmarks: `make bench` only.
#
# For each kind the target `tests_<kind>` builds every executable its tests need, so a sanitizer
# build compiles only what it runs.
include(GoogleTest)

set(norv_test_kinds unit threads model fuzz cli bench)

function(norv_check_kind kind)
  if(NOT kind IN_LIST norv_test_kinds)
    message(FATAL_ERROR "unknown test kind '${kind}' (one of: ${norv_test_kinds})")
  endif()
endfunction()

# Records that tests of <kind> need <targets...> built.
function(norv_kind_needs kind)
  norv_check_kind(${kind})
  set_property(GLOBAL APPEND PROPERTY norv_tests_${kind}_targets ${ARGN})
endfunction()

# In a fuzz build every library is instrumented for the fuzzers' coverage; a GoogleTest
# executable is never run by a fuzzer, so its own files are compiled without it.
function(norv_without_fuzzer_coverage target)
  if(NORV_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# A GoogleTest executable's own files drive the code under test: the libraries and plug-ins keep
# the build's optimisation, the test files are compiled at NORV_TEST_OPTIMIZATION (-O1 unless set
# otherwise; empty keeps the build's), which a fraction of -O2's compile time buys. The
# sanitizer builds compile everything at -O1 already.
set(NORV_TEST_OPTIMIZATION "-O1" CACHE STRING "Optimisation of the GoogleTest executables' own files")
function(norv_test_optimization target)
  if(NORV_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE ${NORV_TEST_OPTIMIZATION})
  endif()
endfunction()

# GoogleTest's header costs a test file more to read than most tests cost to compile: it is
# precompiled once per build, by a stub executable (so that it is built with the same flags as
# the test executables, -fPIE included), and every GoogleTest executable reuses it.
# The naming check reads each file without it (tools/check-naming.sh).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/gtest_pch/gtest_pch.cpp CONTENT "int main() { return 0; }\n")
add_executable(norv_gtest_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/gtest_pch/gtest_pch.cpp)
target_link_libraries(norv_gtest_pch PRIVATE GTest::gtest)
target_precompile_headers(norv_gtest_pch PRIVATE <gtest/gtest.h>)
norv_without_fuzzer_coverage(norv_gtest_pch)
norv_test_optimization(norv_gtest_pch) # the header is precompiled at the test files' level

# norv_without_pch(<sources...>): test files compiled without the precompiled GoogleTest header.
# Read through it, GCC 12 at -O2 reports -Warray-bounds inside libstdc++'s std::string copy,
# inlined into a few tests that build strings from literals (the same copy it leaves alone when
# the header is read as text): those files read the header as text.
function(norv_without_pch)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# norv_gtests(<executable> KIND <kind> [OWN_PCH] [PROPERTIES <test properties...>]
#             [gtest_discover_tests options...])
# Discovers the GoogleTest cases of <executable> as tests of <kind>. OWN_PCH is for an executable
# whose libraries add compile flags of their own (GTK's -pthread): GCC refuses the shared
# precompiled header there (-Winvalid-pch says so), so it precompiles its own.
function(norv_gtests executable)
  cmake_parse_arguments(arg "OWN_PCH" "KIND" "PROPERTIES" ${ARGN})
  norv_kind_needs(${arg_KIND} ${executable})
  norv_without_fuzzer_coverage(${executable})
  norv_test_optimization(${executable})
  if(arg_OWN_PCH)
    target_precompile_headers(${executable} PRIVATE <gtest/gtest.h>)
  else()
    target_precompile_headers(${executable} REUSE_FROM norv_gtest_pch)
  endif()
  # Tests include every header, tests/support/'s shared helpers too, by its path from the root.
  target_include_directories(${executable} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${executable} ${arg_UNPARSED_ARGUMENTS} PROPERTIES LABELS ${arg_KIND} ${arg_PROPERTIES})
endfunction()

# norv_test(NAME <name> KIND <kind> [NEEDS <targets...>] COMMAND <command...>)
# One test that runs <command>; NEEDS names the targets it runs or reads.
function(norv_test)
  cmake_parse_arguments(arg "" "NAME;KIND" "NEEDS;COMMAND" ${ARGN})
  norv_kind_needs(${arg_KIND} ${arg_NEEDS})
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES LABELS ${arg_KIND})
endfunction()

# norv_header_check(<name> LIBS <libs...> HEADERS <headers...>): an object library with one
# translation unit per header that includes it twice, so each header compiles on its own and
# is guarded against double inclusion.
function(norv_header_check name)
  cmake_parse_arguments(arg "" "" "LIBS;HEADERS" ${ARGN})
  set(units)
  foreach(header ${arg_HEADERS})
    string(MAKE_C_IDENTIFIER ${header} unit)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/header_check/${unit}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
    list(APPEND units ${unit})
  endforeach()
  add_library(${name} OBJECT ${units})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
endfunction()

# norv_benchmark(<name> [LIBS <libs...>] [SOURCES <more sources...>] [NEEDS <targets...>])
# A Google Benchmark program bench/<name>.cpp and its `bench` test. NEEDS names targets it loads
# at run time (the plug-in); their folder reaches the program as NORV_PLUGIN_DIR.
function(norv_benchmark name)
  cmake_parse_arguments(arg "" "" "LIBS;SOURCES;NEEDS" ${ARGN})
  add_executable(${name} ${name}.cpp ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark Threads::Threads ${arg_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  foreach(needed ${arg_NEEDS})
    if(TARGET ${needed})
      add_dependencies(${name} ${needed})
      target_compile_definitions(${name} PRIVATE NORV_PLUGIN_DIR="$<TARGET_FILE_DIR:${needed}>")
    endif()
  endforeach()
  norv_test(NAME ${name} KIND bench NEEDS ${name} COMMAND ${name} --benchmark_min_time=0.2)
endfunction()

# Called once every folder is added: one `tests_<kind>` target per kind.
function(norv_add_kind_targets)
  foreach(kind ${norv_test_kinds})
    get_property(targets GLOBAL PROPERTY norv_tests_${kind}_targets)
    add_custom_target(tests_${kind})
    if(targets)
      list(REMOVE_DUPLICATES targets)
      add_dependencies(tests_${kind} ${targets})
    endif()
  endforeach()
endfunction()
