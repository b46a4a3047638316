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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props} TIMEOUT 300)
endfunction()

# lpr_add_benchmark(<name> SOURCES ... LIBS ...): built, never run by CI.
function(lpr_add_benchmark name)
  if(NOT LPR_BENCHMARKS)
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
