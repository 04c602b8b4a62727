# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a library source includes a header its layer must not know:
#     cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
# Scans the libraries' sources (app, pipeline, meter, options, lame_enc, platform; not tests,
# benchmarks or tools) and prints every offending include with the rule it breaks.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
get_filename_component(root "${SOURCE_DIR}" ABSOLUTE)

# Four entries per rule: the files it covers, the files it spares ("" for none), the includes it
# forbids, and why. Regexes match paths relative to the source root; an include is matched as
# written between the brackets or, for a quoted include found beside its includer, as the
# root-relative path of that file.
set(qt_headers "^(Q[A-Za-z0-9]*|Qt[A-Za-z0-9]+/.*|q[a-z0-9]+\\.h)$")
set(rules
  "^platform/" "" "^(app|pipeline|meter|options|tests)/"
      "the platform layer knows none of the recorder's classes"
  "^lame_enc/" "" "^(app|pipeline|meter|options|platform|tests)/"
      "the encoder library stands alone"
  "^platform/kernel/" "" "^platform/(audio|ui|session)/"
      "the kernel layer is below capture, windows and the session"
  "^platform/audio/" "" "^platform/(ui|session)/"
      "capture knows no windows"
  "^platform/session/" "" "^platform/(audio|ui)/"
      "the session's locks know neither capture nor windows"
  "^pipeline/" "" "^(app|meter|options|platform/ui)/"
      "the pipeline knows the window only as CRecorderStatus"
  "^meter/" "^meter/tools/" "^(app|pipeline|options)/"
      "the meter draws the levels it is given"
  "." "^(platform/ui|platform/session|meter/tools)/" "${qt_headers}"
      "Qt is included only in platform/ui and platform/session"
  "." "^platform/audio/Pulse" "^pulse/"
      "libpulse is included only in its backend's files (platform/audio/Pulse*)"
  "." "^platform/audio/Alsa" "^alsa/"
      "libasound is included only in its backend's files (platform/audio/Alsa*)"
  "." "^lame_enc/" "^lame/"
      "libmp3lame is included only by the encoder library"
)
list(LENGTH rules rule_entries)
math(EXPR last_rule "${rule_entries} - 4")

set(sources)
foreach(dir app pipeline meter options lame_enc platform)
  file(GLOB_RECURSE found RELATIVE "${root}" "${root}/${dir}/*.cpp" "${root}/${dir}/*.h")
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

set(violations 0)
foreach(source ${sources})
  get_filename_component(source_dir "${root}/${source}" DIRECTORY)
  file(STRINGS "${root}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(included "${CMAKE_MATCH_2}")
    # "Types.h" or "../app/X.h" beside the includer names a file of the tree: judge its real path.
    if(CMAKE_MATCH_1 STREQUAL "\"" AND EXISTS "${source_dir}/${included}")
      get_filename_component(resolved "${source_dir}/${included}" ABSOLUTE)
      file(RELATIVE_PATH included "${root}" "${resolved}")
    endif()
    foreach(i RANGE 0 ${last_rule} 4)
      math(EXPR i_spares "${i} + 1")
      math(EXPR i_forbids "${i} + 2")
      math(EXPR i_why "${i} + 3")
      list(GET rules ${i} covers)
      list(GET rules ${i_spares} spares)
      list(GET rules ${i_forbids} forbids)
      list(GET rules ${i_why} why)
      if(NOT source MATCHES "${covers}" OR (spares AND source MATCHES "${spares}"))
        continue()
      endif()
      if(included MATCHES "${forbids}")
        message("${source}: includes ${included}: ${why}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH sources scanned)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) cross a layer (${scanned} files scanned)")
endif()
if(scanned EQUAL 0)
  message(FATAL_ERROR "no library sources under ${root}")
endif()
message("${scanned} files scanned, every include within its layer")
