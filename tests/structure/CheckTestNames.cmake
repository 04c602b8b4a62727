# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a registered test's name does not follow <subsystem>.<Suite>.<Case> (GoogleTest) or
# <subsystem>.<what> (add_test), the subsystem being a folder of tests/ or "bench", or when a
# parameterised case is named by a bare index or a printed value instead of a name generator.
#     cmake -DBUILD_DIR=<build> -DTESTS_DIR=<tests/> -P CheckTestNames.cmake
#     cmake -DNAMES="a.B.C;..." -DTESTS_DIR=<tests/> -P CheckTestNames.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${TESTS_DIR}" "${TESTS_DIR}/*")
set(subsystems bench)
foreach(entry ${entries})
  if(IS_DIRECTORY "${TESTS_DIR}/${entry}" AND EXISTS "${TESTS_DIR}/${entry}/CMakeLists.txt")
    list(APPEND subsystems ${entry})
  endif()
endforeach()
list(JOIN subsystems "|" subsystem_alternatives)

if(BUILD_DIR)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir "${BUILD_DIR}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  set(NAMES)
  foreach(line ${listing})
    if(line MATCHES "^ *Test +#[0-9]+: (.*)$")
      list(APPEND NAMES "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

set(segment "[A-Za-z0-9_]*[A-Za-z][A-Za-z0-9_]*")
set(bad 0)
foreach(name IN LISTS NAMES)
  if(NOT name MATCHES "^(${subsystem_alternatives})\\.(.+)$")
    message("${name}: does not begin with a subsystem (${subsystems})")
    math(EXPR bad "${bad} + 1")
    continue()
  endif()
  # After the subsystem: dot-separated parts, each a word optionally followed by /word parts
  # (an instantiation prefix or a parameter's name); a part without a letter is an index.
  set(rest "${CMAKE_MATCH_2}")
  if(NOT rest MATCHES "^${segment}(/${segment})*(\\.${segment}(/${segment})*)*$")
    message("${name}: parts must be words joined by '.' or '/' (a parameterised case needs a "
            "name generator)")
    math(EXPR bad "${bad} + 1")
  endif()
endforeach()

list(LENGTH NAMES count)
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} of ${count} test names break the scheme")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "no test names to check")
endif()
message("${count} test names follow the scheme")
