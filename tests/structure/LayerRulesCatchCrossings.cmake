# SPDX-License-Identifier: GPL-3.0-or-later
# The layer check against small trees, one include each: crossings must fail it and name the file,
# includes the layers allow must pass it.
#     cmake -DCHECKER=<CheckLayers.cmake> -DWORK=<scratch dir> -P RulesCatchCrossings.cmake
cmake_minimum_required(VERSION 3.25)

# Four entries per case: name, the including file, its include line, what the check must say.
set(cases
  platform_knows_window    platform/kernel/Thread.h     "#include \"app/RecorderDlg.h\""    crosses
  audio_knows_capture      platform/audio/Ring.cpp      "#include \"pipeline/DACapture.h\"" crosses
  ui_knows_meter           platform/ui/Wnd.cpp          "#include \"meter/VolumeMeter.h\""  crosses
  ui_knows_options         platform/ui/Dialog.cpp       "#  include \"options/DlgOptions.h\"" crosses
  climb_out_of_platform    platform/kernel/Event.cpp    "#include \"../../app/RecorderDlg.h\"" crosses
  encoder_knows_pipeline   lame_enc/LameEnc.cpp         "#include \"pipeline/LameEncoder.h\"" crosses
  encoder_knows_platform   lame_enc/LameStream.cpp      "#include \"platform/kernel/Types.h\"" crosses
  kernel_knows_audio       platform/kernel/Library.cpp  "#include \"platform/audio/CaptureRing.h\"" crosses
  audio_knows_windows      platform/audio/Pulse.cpp     "#include \"platform/ui/Wnd.h\""     crosses
  pipeline_includes_qt     pipeline/DACapture.cpp       "#include <QObject>"                 crosses
  window_includes_dbus     app/RecorderDlg.cpp          "#include <QDBusConnection>"         crosses
  session_knows_windows    platform/session/Lock.cpp    "#include \"platform/ui/Wnd.h\""     crosses
  pipeline_includes_qt_mod pipeline/Levels.cpp          "#include <QtCore/QThread>"          crosses
  pipeline_includes_qt_h   pipeline/Dropouts.h          "#include <qglobal.h>"               crosses
  pipeline_knows_window    pipeline/LameEncoder.cpp     "#include \"app/RecorderDlg.h\""     crosses
  pipeline_knows_widgets   pipeline/RecorderStatus.h    "#include \"platform/ui/Wnd.h\""     crosses
  meter_knows_window       meter/VolumeMeter.cpp        "#include \"app/RecorderDlg.h\""     crosses
  window_includes_qt       app/RecorderDlg.cpp          "#include <QWidget>"                 crosses
  window_includes_pulse    app/RecorderApp.cpp          "#include <pulse/pulseaudio.h>"      crosses
  options_include_lame     options/DlgOptions.cpp       "#include <lame/lame.h>"             crosses
  ring_includes_alsa       platform/audio/CaptureRing.cpp "#include <alsa/asoundlib.h>"     crosses
  options_know_window      options/DlgOptions.cpp       "#include \"app/RecorderDlg.h\""     allowed
  window_knows_pipeline    app/RecorderDlg.h            "#include \"pipeline/DACapture.h\""  allowed
  ui_includes_qt           platform/ui/Wnd.cpp          "#include <QWidget>"                 allowed
  session_includes_dbus    platform/session/Lock.cpp    "#include <QDBusConnection>"         allowed
  tool_includes_qt         meter/tools/MeterShots.cpp   "#include <QApplication>"            allowed
  kernel_beside_itself     platform/kernel/Thread.h     "#include \"Event.h\""               allowed
  pipeline_knows_record    pipeline/LameEncoder.h       "#include \"lame_enc/BeConfig.h\""   allowed
  pulse_backend            platform/audio/PulseCapture.cpp "#include <pulse/pulseaudio.h>"   allowed
  alsa_backend_part        platform/audio/AlsaMixer.h   "#include <alsa/asoundlib.h>"       allowed
  encoder_includes_lame    lame_enc/LameStream.cpp      "#include <lame/lame.h>"             allowed
  tests_are_not_layers     tests/app/WindowTest.cpp     "#include <QWidget>"                 allowed
)

# Files the cases' includes name, so a quoted include can be found beside its includer.
set(headers app/RecorderDlg.h platform/kernel/Event.h)

list(LENGTH cases entries)
math(EXPR last "${entries} - 4")
set(wrong 0)
foreach(i RANGE 0 ${last} 4)
  math(EXPR i_file "${i} + 1")
  math(EXPR i_line "${i} + 2")
  math(EXPR i_expect "${i} + 3")
  list(GET cases ${i} name)
  list(GET cases ${i_file} file)
  list(GET cases ${i_line} line)
  list(GET cases ${i_expect} expect)

  set(tree "${WORK}/${name}")
  file(REMOVE_RECURSE "${tree}")
  foreach(header ${headers})
    file(WRITE "${tree}/${header}" "#pragma once\n")
  endforeach()
  file(WRITE "${tree}/${file}" "// fixture\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "crosses")
    string(FIND "${out}" "${file}: includes" named)
    if(rc EQUAL 0 OR named EQUAL -1)
      message("${name}: ${file} with '${line}' should fail the check and be named; got:\n${out}")
      math(EXPR wrong "${wrong} + 1")
    endif()
  elseif(NOT rc EQUAL 0)
    message("${name}: ${file} with '${line}' should pass the check; got:\n${out}")
    math(EXPR wrong "${wrong} + 1")
  endif()
endforeach()

if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} case(s) judged wrongly")
endif()
