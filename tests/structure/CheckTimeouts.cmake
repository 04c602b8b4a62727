# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a registered test has no TIMEOUT of its own, so that a test that hangs fails
# instead of holding the run (ctest's default is 1500 s, or none for a direct run).
#     cmake -DBUILD_DIR=<build> -P CheckTimeouts.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --show-only=json-v1 --test-dir "${BUILD_DIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed in ${BUILD_DIR}")
endif()

string(JSON count LENGTH "${listing}" tests)
if(count EQUAL 0)
  message(FATAL_ERROR "no tests to check")
endif()
math(EXPR last "${count} - 1")
set(bad 0)
foreach(i RANGE ${last})
  string(JSON name GET "${listing}" tests ${i} name)
  set(timeout 0)
  string(JSON nprops ERROR_VARIABLE none LENGTH "${listing}" tests ${i} properties)
  if(NOT none AND nprops GREATER 0)
    math(EXPR lastprop "${nprops} - 1")
    foreach(j RANGE ${lastprop})
      string(JSON prop GET "${listing}" tests ${i} properties ${j} name)
      if(prop STREQUAL "TIMEOUT")
        string(JSON timeout GET "${listing}" tests ${i} properties ${j} value)
      endif()
    endforeach()
  endif()
  if(NOT timeout GREATER 0)
    message("${name}: no TIMEOUT")
    math(EXPR bad "${bad} + 1")
  endif()
endforeach()

if(bad GREATER 0)
  message(FATAL_ERROR "${bad} of ${count} tests have no TIMEOUT")
endif()
message("every one of ${count} tests has a TIMEOUT")
