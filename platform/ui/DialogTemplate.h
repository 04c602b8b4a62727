// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dialog template as data, read from ":/res/dialog/<id>.json". Private to platform/ui.
//
// {"caption", "rect": [x, y, cx, cy], "font": {"face", "points"}, "style": [names],
//  "exStyle": [names], "controls": [{"id", "kind", "text", "rect", "style", "exStyle"}]}
// kind: edit, pushbutton, defpushbutton, autoradiobutton, autocheckbox, groupbox, static,
// combobox, trackbar. Every control is WS_CHILD | WS_VISIBLE besides its listed styles.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Wnd.h"

enum class ControlKind { Edit, Button, Static, ComboBox, Trackbar };

struct ControlTemplate {
    int id = -1;
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;   // dialog units
    DWORD style = 0;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    std::string caption;
    int x = 0, y = 0, cx = 0, cy = 0;   // dialog units
    std::string fontFace;
    int fontPoints = 8;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::vector<ControlTemplate> controls;   // template order = tab order
};

// Null when the resource is missing or malformed (an unknown kind or style name included).
std::optional<DialogTemplate> LoadDialogTemplate(UINT nIDTemplate);
std::optional<DialogTemplate> ParseDialogTemplate(const std::string& json);
