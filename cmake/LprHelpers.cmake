# Small helpers shared by every folder of the tree.

# lpr_add_gtest(<name> SOURCES a.cpp b.cpp LIBS x y [LABELS l] [ENVIRONMENT K=V ...])
# Builds one GoogleTest executable and registers each of its tests with CTest.
function(lpr_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # The environment goes through `env` as the test's launcher: discovery and every run get it,
  # and CMake's property lists cannot carry more than one variable. Tests never write into this
  # PC's /mnt/log.
  # A launcher set by the folder (CMAKE_CROSSCOMPILING_EMULATOR, e.g. a sandbox) runs after it.
  get_property(launcher TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR)
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    /usr/bin/env "BASEPLAT_LOG_DIR=${CMAKE_BINARY_DIR}/test-logs" ${T_ENVIRONMENT} ${launcher})
  set(props "")
  if(T_LABELS)
    set(props LABELS "${T_LABELS}")
  endif()
  if(NOT LPR_FUZZ)  # the fuzz build compiles only the fuzz targets
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props} TIMEOUT 300)
  endif()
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
      ENVIRONMENT "BASEPLAT_LOG_DIR=${CMAKE_BINARY_DIR}/test-logs;ASAN_OPTIONS=detect_leaks=1")
  else()
    add_executable(${name} ${Z_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${Z_LIBS} Threads::Threads)
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${Z_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz_replay TIMEOUT 300
      ENVIRONMENT "BASEPLAT_LOG_DIR=${CMAKE_BINARY_DIR}/test-logs")
  endif()
endfunction()
