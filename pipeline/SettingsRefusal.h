// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why the encoder library refuses a configuration record, told in the options dialog's terms.
// The library reports only an error code, so the record is put to the library again with one
// setting changed at a time: the first setting for which some value is accepted is the one
// named, together with the values the library accepts for it.
// Thread safety: no state of its own; call it only while no other thread uses the library's
// streams it opens and closes (the encoder object does so from Start, before any capture).
#include <string>

#include "lame_enc/BeConfig.h"

struct SettingsRefusal {
    std::string setting;   // the dialog's name of the refused setting; empty when none is found
    std::string text;      // one or two lines for the start-failure message
};

// error is what beInitStream answered for config (not BE_ERR_SUCCESSFUL). Opens and closes a few
// probe streams through init and close.
SettingsRefusal ExplainRefusedSettings(const BE_CONFIG& config, BE_ERR error, BEINITSTREAM init,
                                       BECLOSESTREAM close);
