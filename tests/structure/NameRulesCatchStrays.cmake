# SPDX-License-Identifier: GPL-3.0-or-later
# The test-name check against single names: strays must fail it, names of the scheme must pass.
#     cmake -DCHECKER=<CheckTestNames.cmake> -DTESTS_DIR=<tests/> -P NameRulesCatchStrays.cmake
cmake_minimum_required(VERSION 3.25)

# Two entries per case: the name, what the check must say.
set(cases
  "CaptureBuffer.LocksComeBackInOnePartOrAcrossTheEndInTwo"                rejected
  "All/PresetAndMode.GivesADecodableStream/preset_0_mode_0"                rejected
  "capture_bench"                                                          rejected
  "tapvox_app_install"                                                     rejected
  "pipeline.Table/PeakLevel.MonoAndStereo/8-byte object <00-00 00-00>"    rejected
  "app.Window/EndingSignal.FinishesTheRecordingAndCloses/15"              rejected
  "lame_enc.Rates/Resample.SetsTheOutputRate/16000 Hz"                     rejected
  "app.InfoPanel/PanelTexts.MatchTheCounters/AllZero  # GetParam() = AllZero" rejected
  "audios.CaptureBuffer.RefusesLocksItCannotHonour"                         rejected
  "audio.CaptureBuffer.RefusesLocksItCannotHonour"                          accepted
  "audio.MonoAndStereo/CaptureBufferChannels.EventsFire/Stereo"             accepted
  "lame_enc.Rates/Resample.SetsTheOutputRate/16000Hz"                       accepted
  "app.Window/EndingSignal.FinishesTheRecordingAndCloses/SIGTERM"           accepted
  "audio.server.gone.Pulse"                                                 accepted
  "e2e.record_keyboard"                                                     accepted
  "bench.capture"                                                           accepted
  "structure.IncludesStayInTheirLayers"                                     accepted
)

list(LENGTH cases entries)
math(EXPR last "${entries} - 2")
set(wrong 0)
foreach(i RANGE 0 ${last} 2)
  math(EXPR i_expect "${i} + 1")
  list(GET cases ${i} name)
  list(GET cases ${i_expect} expect)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DNAMES=${name}" -DTESTS_DIR=${TESTS_DIR}
                          -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "rejected" AND rc EQUAL 0)
    message("'${name}' should be rejected; got:\n${out}")
    math(EXPR wrong "${wrong} + 1")
  elseif(expect STREQUAL "accepted" AND NOT rc EQUAL 0)
    message("'${name}' should be accepted; got:\n${out}")
    math(EXPR wrong "${wrong} + 1")
  endif()
endforeach()

if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} name(s) judged wrongly")
endif()
