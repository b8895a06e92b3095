# Build conventions shared by every library: one folder per library with include/<namespace>/
# (its headers, included library-qualified: <kq_core/booking.h> is kq-core/include/kq_core/booking.h),
# src/ and tests/, one GoogleTest binary per library registered with CTest.

# Every test runs with these variables (sanitizer options).
set(KQ_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")

set(KQ_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wimplicit-fallthrough)
if(KQ_WERROR)
  list(APPEND KQ_WARNINGS -Werror)
endif()

if(KQ_FUZZ)
  # The libraries that hold the parsers get coverage instrumentation, ASan and UBSan; the others
  # (coroutine code, which clang 14 cannot compile with coverage or UBSan: "Cannot represent a
  # difference across sections") get ASan only. Only the fuzz binaries link libFuzzer.
  add_compile_options(-fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(KQ_FUZZ_COVERAGE kq_log kq_core kq_i18n kq_gnome_wasm)
  add_custom_target(kq_fuzz_all)
endif()

if(KQ_SANITIZE)
  list(JOIN KQ_SANITIZE "," _kq_san)
  add_compile_options(-fsanitize=${_kq_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_kq_san})
  # Sanitized builds stay at -O0: optimising the Boost.Beast and test code under the sanitizers
  # costs more build time than the suite saves in running time.
endif()

# Our GoogleTest main (GoogleTest's, with a watchdog that names what hangs within 150 s).
if(NOT KQ_FUZZ)
  add_library(kq_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
  target_link_libraries(kq_test_main PUBLIC GTest::gtest PRIVATE kq_runtime)
endif()

# kq_add_gtest(<target> <name> [SHARDS n] [TIMEOUT s] [WRAPPER <command>...])
# Registers a GoogleTest binary with CTest as <n> tests, each running every n-th test case in one
# process (GoogleTest's sharding): `<name>` alone, or `<name>.1of<n>` ... Every case runs, but a
# process (and with WRAPPER a virtual desktop) starts per shard instead of per case, which is most
# of what a case costs. A hang inside a shard is named by the test main's watchdog; TIMEOUT is the
# runner's fence for the whole shard (default KQ_GTEST_TIMEOUT).
#
# KQ_GTEST_TIMEOUT: a shard's own running time on a loaded machine (up to about 120 s at
# `ctest -j 8` on eight cores) plus the watchdog's 150 s for one hang, with room to spare, so that
# the watchdog names a hang before the runner kills the shard; and below the test preset's 600 s.
set(KQ_GTEST_TIMEOUT 400)
function(kq_add_gtest target name)
  cmake_parse_arguments(A "" "SHARDS;TIMEOUT" "WRAPPER" ${ARGN})
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${KQ_GTEST_TIMEOUT})
  endif()
  math(EXPR last "${A_SHARDS} - 1")
  foreach(i RANGE ${last})
    if(A_SHARDS EQUAL 1)
      set(test ${name})
    else()
      math(EXPR n "${i} + 1")
      set(test ${name}.${n}of${A_SHARDS})
    endif()
    add_test(NAME ${test} COMMAND ${A_WRAPPER} $<TARGET_FILE:${target}>)
    set_tests_properties(${test} PROPERTIES TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "${KQ_TEST_ENVIRONMENT};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# kq_library(<folder> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...]
#            [SOURCES <extra sources>...] [EXCLUDE <regex>] [TEST_SHARDS n]
#            [TEST_WRAPPER <command>...])
# Builds the library kq_<name> from <folder>/src/**/*.cpp (an interface library while it has no
# sources) with the public include directory <folder>/include, and the test binary kq_<name>_tests from
# <folder>/tests/*_test.cpp, registered as TEST_SHARDS tests (kq_add_gtest; default 1).
# TEST_WRAPPER runs each shard through a command (for example a private session bus and a virtual
# display).
function(kq_library folder)
  cmake_parse_arguments(A "" "EXCLUDE;TEST_SHARDS" "DEPS;PRIVATE_DEPS;TEST_DEPS;SOURCES;TEST_WRAPPER" ${ARGN})
  string(REPLACE "-" "_" id ${folder})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set(include ${CMAKE_CURRENT_SOURCE_DIR}/include)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${src}/*.cpp)
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  list(APPEND srcs ${A_SOURCES})
  if(srcs)
    add_library(${id} STATIC ${srcs})
    target_include_directories(${id} PUBLIC ${include})
    target_compile_options(${id} PRIVATE ${KQ_WARNINGS})
    target_link_libraries(${id} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    if(KQ_FUZZ AND id IN_LIST KQ_FUZZ_COVERAGE)
      target_compile_options(${id} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    elseif(KQ_FUZZ)
      target_compile_options(${id} PRIVATE -fsanitize=address)
    endif()
  else()
    add_library(${id} INTERFACE)
    target_include_directories(${id} INTERFACE ${include})
    target_link_libraries(${id} INTERFACE ${A_DEPS})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(tests AND NOT KQ_FUZZ)
    add_executable(${id}_tests ${tests})
    target_compile_options(${id}_tests PRIVATE ${KQ_WARNINGS})
    target_compile_definitions(${id}_tests PRIVATE
      KQ_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/testing/fixtures"
      KQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_link_libraries(${id}_tests PRIVATE ${id} ${A_TEST_DEPS} GTest::gmock kq_test_main)
    kq_add_gtest(${id}_tests ${id} SHARDS ${A_TEST_SHARDS} WRAPPER ${A_TEST_WRAPPER})
  endif()
endfunction()

# kq_fuzz_target(<name> SOURCES <files> LIBS <targets> [CORPUS <dir>])
# With KQ_FUZZ a libFuzzer binary and a short, reproducible CTest run; otherwise the same entry point
# linked with a replay driver that runs the corpus and a bounded set of mutated inputs, so the
# sanitizer build exercises every target too.
function(kq_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  if(KQ_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    add_dependencies(kq_fuzz_all ${name})
    set(test fuzz.${name})
    # A fixed seed, a fixed number of runs and an empty work folder each time: a failure seen in
    # CI is seen again by the same command on any machine.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-work/${name})
    add_test(NAME ${test}
      COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$0\" -seed=1 -runs=20000 -timeout=10 -rss_limit_mb=2048 \"$1\" \"$2\""
              $<TARGET_FILE:${name}> ${work} ${A_CORPUS})
  else()
    add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay.cpp)
    target_compile_options(${name} PRIVATE ${KQ_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    set(test fuzz_replay.${name})
    add_test(NAME ${test} COMMAND ${name} ${A_CORPUS})
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT 300)
endfunction()
