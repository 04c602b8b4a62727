// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/DialogTemplate.h"

#include "platform/kernel/Translate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

namespace {

// Turns the JSON text of a dialog template into a DialogTemplate with translated texts.
// LoadDialogTemplate reads the resource, passes its bytes to ParseDialogTemplate and then replaces
// the caption and control texts in place; parsing alone leaves them untranslated. The parser leans
// on ReadRect, ReadStyles and ReadKind, which return false for input they reject, and one
// rejection discards the whole template. Styles are ORed into the caller's value, so defaults have
// to be set before these helpers run.
const std::map<QString, DWORD>& StyleNames() {
    static const std::map<QString, DWORD> names = {
        {"WS_POPUP", WS_POPUP},
        {"WS_CHILD", WS_CHILD},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER},
        {"WS_VSCROLL", WS_VSCROLL},
        {"WS_HSCROLL", WS_HSCROLL},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP},
        {"WS_EX_TRANSPARENT", WS_EX_TRANSPARENT},
        {"WS_EX_STATICEDGE", WS_EX_STATICEDGE},
        {"WS_EX_APPWINDOW", WS_EX_APPWINDOW},
        {"DS_FIXEDSYS", DS_FIXEDSYS},
        {"DS_SETFONT", DS_SETFONT},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"BS_PUSHLIKE", BS_PUSHLIKE},
        {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER},
        {"SS_RIGHT", SS_RIGHT},
        {"SS_BLACKFRAME", SS_BLACKFRAME},
        {"SS_ETCHEDHORZ", SS_ETCHEDHORZ},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
        {"TBS_HORZ", TBS_HORZ},
        {"TBS_AUTOTICKS", TBS_AUTOTICKS},
        {"TBS_TOOLTIPS", TBS_TOOLTIPS},
    };
    return names;
}

// Adds bits to out and never clears any, so a template cannot take away a default such as
// WS_VISIBLE. An absent key passes and leaves out as it was, while a null or a bare string fails.
// On failure out may already hold the bits of the names before the bad one.
bool ReadStyles(const QJsonValue& v, DWORD& out) {
    if (v.isUndefined()) return true;
    if (!v.isArray()) return false;
    for (const QJsonValue& name : v.toArray()) {
        // The match is exact, case included. An element that is not a string reads as an empty
        // name, which is not in the table, so it is rejected too.
        const auto it = StyleNames().find(name.toString());
        if (it == StyleNames().end()) return false;
        out |= it->second;
    }
    return true;
}

// A missing value or one that is not an array converts to an empty array and fails the size check,
// with the outputs untouched. An element that is not a whole number becomes 0 without failing.
bool ReadRect(const QJsonValue& v, int& x, int& y, int& cx, int& cy) {
    const QJsonArray a = v.toArray();
    if (a.size() != 4) return false;
    x = a[0].toInt();
    y = a[1].toInt();
    cx = a[2].toInt();
    cy = a[3].toInt();
    return true;
}

// Several names share ControlKind::Button and differ only in the style bits: "autocheckbox" gives
// Button plus BS_AUTOCHECKBOX. An unknown name leaves c unchanged.
bool ReadKind(const QString& kind, ControlTemplate& c) {
    struct Kind {
        const char* name;
        ControlKind kind;
        DWORD style;
    };
    static const Kind kinds[] = {
        {"edit", ControlKind::Edit, 0},
        {"pushbutton", ControlKind::Button, BS_PUSHBUTTON},
        {"defpushbutton", ControlKind::Button, BS_DEFPUSHBUTTON},
        {"autoradiobutton", ControlKind::Button, BS_AUTORADIOBUTTON},
        {"autocheckbox", ControlKind::Button, BS_AUTOCHECKBOX},
        {"groupbox", ControlKind::Button, BS_GROUPBOX},
        {"static", ControlKind::Static, 0},
        {"combobox", ControlKind::ComboBox, 0},
        {"trackbar", ControlKind::Trackbar, 0},
    };
    for (const Kind& k : kinds) {
        if (kind == QLatin1String(k.name)) {
            c.kind = k.kind;
            c.style |= k.style;
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject root = doc.object();
    DialogTemplate t;
    t.caption = root["caption"].toString().toStdString();
    if (!ReadRect(root["rect"], t.x, t.y, t.cx, t.cy)) return std::nullopt;
    const QJsonObject font = root["font"].toObject();
    t.fontFace = font["face"].toString().toStdString();
    // A missing font object reads as an empty one, which gives an empty face and 8 points.
    t.fontPoints = font["points"].toInt(8);
    if (!ReadStyles(root["style"], t.style) || !ReadStyles(root["exStyle"], t.exStyle))
        return std::nullopt;
    // Without a "controls" array the loop does not run and the template is still valid, only
    // empty.
    for (const QJsonValue& v : root["controls"].toArray()) {
        const QJsonObject o = v.toObject();
        ControlTemplate c;
        c.id = o["id"].toInt(-1);
        c.text = o["text"].toString().toStdString();
        // Must come before ReadKind and ReadStyles, which add their bits to this value; assigned
        // later, it would wipe them out.
        c.style = WS_CHILD | WS_VISIBLE;
        if (!ReadKind(o["kind"].toString(), c) || !ReadRect(o["rect"], c.x, c.y, c.cx, c.cy) ||
            !ReadStyles(o["style"], c.style) || !ReadStyles(o["exStyle"], c.exStyle))
            return std::nullopt;
        t.controls.push_back(std::move(c));
    }
    return t;
}

std::optional<DialogTemplate> LoadDialogTemplate(UINT nIDTemplate) {
    QFile file(QStringLiteral(":/res/dialog/%1.json").arg(nIDTemplate));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<DialogTemplate> t = ParseDialogTemplate(file.readAll().toStdString());
    if (!t) return t;
    // The catalogue knows a template's texts in the context "Dialog<id>".
    const std::string context = "Dialog" + std::to_string(nIDTemplate);
    // An empty text stays empty without a lookup.
    const auto translate = [&](std::string& text) {
        if (!text.empty()) text = Tr(context.c_str(), text.c_str());
    };
    translate(t->caption);
    for (ControlTemplate& c : t->controls) translate(c.text);
    return t;
}
