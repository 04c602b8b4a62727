// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder window as a screen reader reads it while a tone is recorded: the meter's name and
// reading, the buttons' checked states.
#include <QAccessible>

#include "tests/app/WindowHarness.h"

using namespace apptest;

namespace {

// Searches depth first below root, testing a child's own name before going into its subtree, so
// the first match in that order wins. Root itself is not tested and must not be null; null comes
// back when no descendant has exactly this name.
QAccessibleInterface* FindNamed(QAccessibleInterface* root, const QString& name) {
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child == nullptr) continue;
        if (child->text(QAccessible::Name) == name) return child;
        if (QAccessibleInterface* found = FindNamed(child, name)) return found;
    }
    return nullptr;
}

// U+2212, the typographic minus sign; an ASCII hyphen in the expected readings would not compare
// equal.
const QString kMinus = QString(QChar(0x2212));

TEST_F(WindowTest, ScreenReaderHearsTheLevelsAndTheCheckedButtons) {
    RunWindow([&](Driver& d) {
        // A tone at half of full scale on the left (-6 dB), a quarter on the right (-12 dB).
        d.Source().SetSineSignal(1000.0, 0.5, 0.25);
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(10));
        // Polls until the left level has risen above -50, so that the readings below are not taken
        // before the tone shows on the meter.
        ASSERT_TRUE(Eventually([&] {
            bool lit = false;
            d.Ui([&] { lit = d.Dlg().m_meter.GetLevels().nLevelLeft > -50; });
            return lit;
        }));

        struct Reading {
            bool stereo;
            QString value;
        };
        // 20*log10(0.5) is about -6.02 and 20*log10(0.25) about -12.04, hence 6 and 12 in whole
        // dB. With stereo off, the left level stands alone, without a side's name.
        const Reading readings[] = {
            {true, "left " + kMinus + "6 dB, right " + kMinus + "12 dB"},
            {false, kMinus + "6 dB"},
        };
        for (const Reading& r : readings) {
            d.Ui([&] {
                d.Dlg().m_meter.m_bStereo = r.stereo;
                QAccessibleInterface* window = QAccessible::queryAccessibleInterface(d.Window());
                ASSERT_NE(window, nullptr);
                QAccessibleInterface* meter = FindNamed(window, QStringLiteral("Level"));
                ASSERT_NE(meter, nullptr) << "no control named Level";
                EXPECT_EQ(meter->role(), QAccessible::ProgressBar);
                EXPECT_EQ(meter->text(QAccessible::Value), r.value);
                EXPECT_EQ(meter->text(QAccessible::Description), r.value);
            });
        }

        const auto checked = [&](const char* name) {
            // An ASSERT inside the inner lambda leaves only that lambda, so a missing button is
            // reported there and down stays false.
            bool down = false;
            d.Ui([&] {
                QAccessibleInterface* window = QAccessible::queryAccessibleInterface(d.Window());
                QAccessibleInterface* button = FindNamed(window, QString::fromUtf8(name));
                ASSERT_NE(button, nullptr) << name;
                EXPECT_TRUE(button->role() == QAccessible::RadioButton ||
                            button->role() == QAccessible::CheckBox) << name;
                down = button->state().checked;
            });
            return down;
        };
        EXPECT_TRUE(checked("Rec"));
        EXPECT_FALSE(checked("Stop"));
        d.Click("Pause");
        EXPECT_TRUE(checked("Pause"));
        d.Click("Stop");
        EXPECT_FALSE(checked("Rec"));
        EXPECT_TRUE(checked("Stop"));
        EXPECT_FALSE(checked("Pause"));
    });
}

}   // namespace
