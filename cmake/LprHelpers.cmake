# Small helpers shared by every folder of the tree.

# A cross build (cmake/toolchain-armhf.cmake) runs target programs through the toolchain's
# emulator. Kept here, before any folder sets CMAKE_CROSSCOMPILING_EMULATOR to a launcher of its
# own, so that every test still reaches the emulator.
set(LPR_TARGET_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
if(CMAKE_CROSSCOMPILING AND LPR_TARGET_EMULATOR)
  # Tests that meet a known limit of user-mode emulation skip themselves when LPR_QEMU_USER is
  # set (its value is the emulator's version); ctest sets it for every test of this build.
  execute_process(COMMAND ${LPR_TARGET_EMULATOR} --version OUTPUT_VARIABLE qemu_out
    RESULT_VARIABLE qemu_rc ERROR_QUIET)
  if(qemu_rc EQUAL 0 AND qemu_out MATCHES "version ([0-9.]+)")
    set(LPR_QEMU_USER_VERSION ${CMAKE_MATCH_1})
    file(WRITE ${CMAKE_BINARY_DIR}/lpr-test-env.cmake
      "set(ENV{LPR_QEMU_USER} \"${LPR_QEMU_USER_VERSION}\")\n")
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
      ${CMAKE_BINARY_DIR}/lpr-test-env.cmake)
  endif()
endif()

# lpr_add_gtest(<name> SOURCES a.cpp b.cpp LIBS x y [LABELS l] [ENVIRONMENT K=V ...]
#               [LAUNCHER program args...])
# Builds one GoogleTest executable and registers each of its tests with CTest. LAUNCHER runs
# each test program (and its listing), e.g. a sandbox; in a cross build the emulator follows it.
function(lpr_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT;LAUNCHER" ${ARGN})
  if(NOT BUILD_TESTING)
    # Defined, so that folders can still set its properties, but never built or registered.
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # lpr_testing/emulation.h: skips for what user-mode emulation cannot do.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/include)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(${name} PRIVATE -Wno-conversion -Wno-sign-conversion)
  endif()
  # The environment goes through `env` as the test's launcher: discovery and every run get it,
  # and CMake's property lists cannot carry more than one variable. Tests never write into this
  # PC's /mnt/log.
  # A launcher set by the folder through CMAKE_CROSSCOMPILING_EMULATOR is taken as LAUNCHER.
  set(launcher ${T_LAUNCHER})
  if(NOT launcher AND NOT "${CMAKE_CROSSCOMPILING_EMULATOR}" STREQUAL "${LPR_TARGET_EMULATOR}")
    set(launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    /usr/bin/env "BASEPLAT_LOG_DIR=${CMAKE_BINARY_DIR}/test-logs" ${T_ENVIRONMENT} ${launcher}
    ${LPR_TARGET_EMULATOR})
  set(props "")
  if(T_LABELS)
    set(props LABELS "${T_LABELS}")
  endif()
  # A cross build without an emulator lists the tests when ctest runs them (through binfmt).
  set(mode "")
  if(CMAKE_CROSSCOMPILING AND NOT LPR_TARGET_EMULATOR)
    set(mode DISCOVERY_MODE PRE_TEST)
  endif()
  if(LPR_FUZZ)  # the fuzz build compiles only the fuzz targets
    return()
  endif()
  gtest_discover_tests(${name} ${mode} DISCOVERY_TIMEOUT 60 PROPERTIES ${props} TIMEOUT 300)
endfunction()

# lpr_add_benchmark(<name> SOURCES ... LIBS ...): built, never run by CI.
function(lpr_add_benchmark name)
  if(NOT LPR_BENCHMARKS OR LPR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# lpr_install_firmware(TARGETS t... [DEST sub]) copies built programs into the firmware tree.
function(lpr_install_firmware)
  cmake_parse_arguments(F "" "DEST" "TARGETS;FILES" ${ARGN})
  set(dest ${LPR_FIRMWARE_DIR})
  if(F_DEST)
    set(dest ${LPR_FIRMWARE_DIR}/${F_DEST})
  endif()
  foreach(t ${F_TARGETS})
    add_custom_command(TARGET ${t} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${t}> ${dest}/
      VERBATIM)
  endforeach()
  foreach(f ${F_FILES})
    get_filename_component(fname ${f} NAME)
    configure_file(${f} ${dest}/${fname} COPYONLY)
  endforeach()
endfunction()

# lpr_add_fuzzer(<name> SOURCES a.cpp ... LIBS x y [CORPUS dir])
# A libFuzzer target: the sources define LLVMFuzzerTestOneInput. CORPUS (default fuzz/corpus/<name>
# beside the calling CMakeLists) holds the committed seeds.
# - Ordinary build: linked with a replay driver and registered as test fuzz_replay.<name>, which
#   feeds every seed once, so each target compiles and its seeds stay clean in every build.
# - LPR_FUZZ=ON (clang): linked with libFuzzer and registered as test fuzz.<name> (label "fuzz"),
#   which fuzzes for LPR_FUZZ_SECONDS starting from the seeds; new inputs go to the build folder.
function(lpr_add_fuzzer name)
  cmake_parse_arguments(Z "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT Z_CORPUS)
    set(Z_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  if(LPR_FUZZ)
    add_executable(${name} ${Z_SOURCES})
    target_link_libraries(${name} PRIVATE ${Z_LIBS} Threads::Threads)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
    set(scratch ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME fuzz.${name}
      COMMAND ${name} -max_total_time=${LPR_FUZZ_SECONDS} -timeout=10
              -rss_limit_mb=2048 -print_final_stats=1 ${scratch} ${Z_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600
      ENVIRONMENT "BASEPLAT_LOG_DIR=${CMAKE_BINARY_DIR}/test-logs;ASAN_OPTIONS=detect_leaks=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/fuzz-asan.supp")
  else()
    add_executable(${name} ${Z_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${Z_LIBS} Threads::Threads)
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${Z_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz_replay TIMEOUT 300
      ENVIRONMENT "BASEPLAT_LOG_DIR=${CMAKE_BINARY_DIR}/test-logs")
  endif()
endfunction()
