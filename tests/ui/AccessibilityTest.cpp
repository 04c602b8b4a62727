// SPDX-License-Identifier: GPL-3.0-or-later
// The templates' windows as a screen reader reads them through Qt's accessibility interfaces.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QTest>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/WindowImpl.h"

namespace {

QAccessibleInterface* Of(CDialog& dlg, int id) {
    return QAccessible::queryAccessibleInterface(dlg.m_hWnd->Child(static_cast<UINT>(id))->widget);
}

std::string Name(QAccessibleInterface* iface) { return iface->text(QAccessible::Name).toStdString(); }

// Every interface under root, depth first.
void Collect(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& out) {
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child == nullptr) continue;
        out.push_back(child);
        Collect(child, out);
    }
}

struct Control {
    int id;
    QAccessible::Role role;
    const char* name;
};

struct NamesCase {
    UINT dialog;
    std::vector<Control> controls;
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << "dialog " << c.dialog; }

class ControlNames : public ::testing::TestWithParam<NamesCase> {};

// Each control has its role and the name of its label (its own text, or the caption beside it),
// and the tree under the window holds it.
TEST_P(ControlNames, EachControlHasItsRoleAndTheNameOfItsLabel) {
    const NamesCase& c = GetParam();
    CDialog dlg(c.dialog);
    ASSERT_TRUE(dlg.Create(c.dialog));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dlg.m_hWnd->widget);
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    std::string caption;
    dlg.GetWindowText(caption);
    EXPECT_EQ(Name(window), caption);
    std::vector<QAccessibleInterface*> tree;
    Collect(window, tree);
    for (const Control& control : c.controls) {
        SCOPED_TRACE(control.name);
        QAccessibleInterface* iface = Of(dlg, control.id);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), control.role);
        EXPECT_EQ(Name(iface), control.name);
        EXPECT_NE(std::find(tree.begin(), tree.end(), iface), tree.end()) << "not in the window's tree";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, ControlNames,
    ::testing::Values(
        NamesCase{102,
                  {{1001, QAccessible::EditableText, "Filename"},
                   {1005, QAccessible::RadioButton, "Rec"},
                   {1002, QAccessible::RadioButton, "Stop"},
                   {1003, QAccessible::CheckBox, "Pause"},
                   {1004, QAccessible::Button, "Options..."},
                   {1024, QAccessible::Grouping, "Info"}}},
        NamesCase{129,
                  {{1, QAccessible::Button, "OK"},
                   {2, QAccessible::Button, "Cancel"},
                   {1007, QAccessible::ComboBox, "Bitrate"},
                   {1008, QAccessible::ComboBox, "Sample rate"},
                   {1009, QAccessible::ComboBox, "Max bitrate"},
                   {1010, QAccessible::ComboBox, "Resample rate"},
                   {1011, QAccessible::ComboBox, "Stereo mode"},
                   {1012, QAccessible::ComboBox, "Quality preset"},
                   {1013, QAccessible::CheckBox, "VBR"},
                   {1014, QAccessible::CheckBox, "CRC"},
                   {1015, QAccessible::CheckBox, "VBR header"},
                   {1016, QAccessible::CheckBox, "Original flag"},
                   {1017, QAccessible::Slider, "VBR quality"}}}),
    [](const auto& p) { return "Dialog" + std::to_string(p.param.dialog); });

// A value field reads as its text, labelled by the caption on its row.
TEST(ValueFields, AreLabelledByTheirCaptions) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    const std::map<int, const char*> captions = {{1022, "Time"},
                                                 {1023, "File size"},
                                                 {1025, "Current bitrate"},
                                                 {1020, "Average bitrate"},
                                                 {1021, "Time left on drive"}};
    dlg.SetDlgItemText(1020, "0 kbps");
    dlg.SetDlgItemText(1025, "0 kbps");
    for (const auto& [id, caption] : captions) {
        SCOPED_TRACE(caption);
        QAccessibleInterface* iface = Of(dlg, id);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::StaticText);
        std::string text;
        dlg.GetDlgItemText(id, text);
        EXPECT_EQ(Name(iface), text);
        const auto labels = iface->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(Name(labels.front().first), caption);
    }
}

// A reader meets the panel as it is on the screen, each caption before its value, and no object
// without a name (the frames that only draw a line or a box are not among them).
TEST(ReadingOrder, FollowsTheScreenInsideGroupBoxesAndLeavesOutFrames) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dlg.m_hWnd->widget);
    std::vector<std::string> names;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(window->indexOfChild(child), i);
        EXPECT_EQ(child->parent()->object(), window->object());
        names.push_back(Name(child));
    }
    const std::vector<std::string> expected = {
        "Filename",   // the file name box, named by its caption
        "Rec", "Stop", "Pause", "Options...", "Filename", "Info",
        "Time", "00:00:00", "File size", "0.00 MB", "Current bitrate", "128 kbps",
        "Average bitrate", "128 kbps", "Time left on drive", "Unknown"};
    EXPECT_EQ(names, expected);
}

// Rec and Stop read as radio buttons and Pause as a check box, checked while down, as readers
// speak them. (How often a change is told needs a live bridge: e2e.screen_reader counts it.)
TEST(PushLikeButtons, ReadAsRadioButtonsAndACheckBoxCheckedWhileDown) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    struct Step {
        int click;
        bool rec, stop, pause;
    };
    const Step steps[] = {{1002, false, true, false},
                          {1005, true, false, false},
                          {1005, true, false, false},
                          {1003, true, false, true},
                          {1003, true, false, false},
                          {1002, false, true, false}};
    for (const Step& step : steps) {
        qobject_cast<QAbstractButton*>(dlg.m_hWnd->Child(static_cast<UINT>(step.click))->widget)->click();
        const std::pair<int, bool> expected[] = {{1005, step.rec}, {1002, step.stop}, {1003, step.pause}};
        for (const auto& [id, down] : expected) {
            QAccessibleInterface* iface = Of(dlg, id);
            EXPECT_EQ(iface->role(), id == 1003 ? QAccessible::CheckBox : QAccessible::RadioButton) << id;
            EXPECT_TRUE(iface->state().checkable) << id;
            EXPECT_EQ(static_cast<bool>(iface->state().checked), down) << "after " << step.click << ": " << id;
        }
    }
    EXPECT_FALSE(Of(dlg, 1004)->state().checkable) << "Options... is a plain push button";
    EXPECT_EQ(Of(dlg, 1004)->role(), QAccessible::Button);
}

// A reader's press is a click made after the call returns: what it opens runs its own loop.
TEST(PushLikeButtons, AReadersPressClicksOnceTheCallHasReturned) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    auto* pause = qobject_cast<QAbstractButton*>(dlg.m_hWnd->Child(1003)->widget);
    int clicks = 0;
    QObject::connect(pause, &QAbstractButton::clicked, [&] { ++clicks; });
    QAccessibleInterface* iface = Of(dlg, 1003);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 0) << "clicked inside the reader's call";
    for (int i = 0; i < 100 && clicks == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(iface->state().checked);
}

// The default push button tells readers it is the default.
TEST(PushLikeButtons, DefaultButtonSaysSo) {
    CDialog dlg(129);
    ASSERT_TRUE(dlg.Create(129));
    EXPECT_TRUE(Of(dlg, 1)->state().defaultButton);
    EXPECT_FALSE(Of(dlg, 2)->state().defaultButton);
}

}  // namespace

namespace {

// A window the program draws itself, with a value of its own.
class CReadingWnd : public CWnd {
public:
    std::string value;
    mutable int nMade = 0;   // how often the value was asked for
    std::string GetAccessibleValue() const override {
        ++nMade;
        return value;
    }
};

// Its role, name and value reach readers; a paint makes no value while no reader listens (the
// offscreen platform has none), so a meter painting 25 times a second formats nothing for them.
TEST(DrawnWindows, HaveTheirRoleNameAndValueAnnouncedAsPainted) {
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, "readings", WS_POPUP | WS_VISIBLE, CRect(0, 0, 60, 60), nullptr, 0));
    CReadingWnd reading;
    ASSERT_TRUE(reading.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(2, 2, 30, 30), &parent, 7));
    reading.SetAccessibleName("Level", AccessibleRole::LevelBar);
    QWidget* w = reading.m_hWnd->widget;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(Name(iface), "Level");
    ASSERT_FALSE(QAccessible::isActive());
    for (const char* value : {"left -6 dB, right -7 dB", "-20 dB"}) {
        reading.value = value;
        EXPECT_EQ(iface->text(QAccessible::Value).toStdString(), value);
        reading.nMade = 0;
        reading.RedrawWindow();
        EXPECT_EQ(reading.nMade, 0) << "a value made for no reader at each paint";
        EXPECT_FALSE(reading.m_hWnd->announcedKnown);
    }

    EXPECT_EQ(iface->text(QAccessible::Description).toStdString(), "-20 dB");
    // It offers no action: Qt's bridge would add Increase and Decrease to an object with a Value
    // interface, and a reading has nothing to increase.
    EXPECT_EQ(iface->valueInterface(), nullptr);
    const QStringList actions = iface->actionInterface() != nullptr
                                    ? iface->actionInterface()->actionNames()
                                    : QStringList();
    EXPECT_TRUE(actions.isEmpty()) << actions.join(QLatin1Char(',')).toStdString();

    // Without a role of its own a drawn window stays a plain one.
    CReadingWnd plain;
    ASSERT_TRUE(plain.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(30, 2, 50, 30), &parent, 8));
    plain.value = "unused";
    plain.RedrawWindow();
    EXPECT_NE(QAccessible::queryAccessibleInterface(plain.m_hWnd->widget)->role(), QAccessible::ProgressBar);
    EXPECT_TRUE(plain.m_hWnd->announcedValue.empty());
}

}  // namespace
