# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the meter images into OUT and compares them byte for byte with COMMITTED.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${Python3_EXECUTABLE} ${GENERATOR} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generator failed: ${rc}")
endif()
foreach(name 132.bmp 133.bmp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${name} differs from what make_bitmaps.py writes")
  endif()
endforeach()
