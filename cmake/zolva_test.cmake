include(GoogleTest)

# Sanitized code runs several times slower: every test time-out set here and in tests/
# is ZOLVA_TIME_SCALE times as long, and so are the Qt flows' own deadlines
# (tests/support/qt_steps.h reads it from the compile definition zolva_add_test sets).
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(ZOLVA_TIME_SCALE 4)
else()
  set(ZOLVA_TIME_SCALE 1)
endif()

# zolva_add_test(<target> SOURCES <file>...
#                [LIBS <library>...] [DEFINES <NAME=value>...] [DEPENDS <target>...]
#                [TIMEOUT <seconds>] [PREFIX <test-name prefix>] [PROPERTIES <name> <value>...]
#                [OWN_MAIN] [OFFSCREEN]
#                [XVFB <test name> [ARGS <argument>...]])
#
# One test executable. Its GoogleTest cases are found with gtest_discover_tests (each
# case its own ctest test, TIMEOUT default 300 s, times ZOLVA_TIME_SCALE: a hang fails,
# it does not wait);
# OWN_MAIN links gtest without its main (the file has one), OFFSCREEN runs the
# cases on Qt's offscreen platform. XVFB is for a program that drives real windows
# without gtest: it becomes the one ctest test <test name>, started under an X server
# of its own (tests/support/xvfb_run.sh: Xvfb picks a free display, so tests and
# whole runs side by side never share one), given ARGS, one at a time in a run (the
# "xvfb" lock) because their steps wait on bounds that a loaded machine stretches.
function(zolva_add_test target)
  cmake_parse_arguments(T "OWN_MAIN;OFFSCREEN" "TIMEOUT;PREFIX;XVFB"
                        "SOURCES;LIBS;DEFINES;DEPENDS;PROPERTIES;ARGS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zolva_add_test(${target}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT T_SOURCES)
    message(FATAL_ERROR "zolva_add_test(${target}): no SOURCES")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${ZOLVA_TIME_SCALE}")

  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE zolva_test_support ${T_LIBS})
  target_compile_definitions(${target} PRIVATE ZOLVA_TIME_SCALE=${ZOLVA_TIME_SCALE})
  if(T_DEFINES)
    target_compile_definitions(${target} PRIVATE ${T_DEFINES})
  endif()
  if(T_DEPENDS)
    add_dependencies(${target} ${T_DEPENDS})
  endif()

  if(T_XVFB)
    add_test(NAME ${T_XVFB}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/support/xvfb_run.sh $<TARGET_FILE:${target}> ${T_ARGS})
    set_tests_properties(${T_XVFB} PROPERTIES TIMEOUT ${T_TIMEOUT} RESOURCE_LOCK xvfb ${T_PROPERTIES})
    return()
  endif()

  if(T_OWN_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  set(discover_args DISCOVERY_TIMEOUT 30)
  set(props TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
  if(T_OFFSCREEN)
    # Discovery runs at test time, under the same platform, not at build time.
    list(APPEND discover_args DISCOVERY_MODE PRE_TEST)
    list(APPEND props ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  if(T_PREFIX)
    list(APPEND discover_args TEST_PREFIX ${T_PREFIX})
  endif()
  gtest_discover_tests(${target} ${discover_args} PROPERTIES ${props})
endfunction()
