// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the options dialog modally over a recorder window object (constructed, not shown) and
// lets a script act on it as the user does: through the Qt widgets of the open dialog.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/RecorderDlg.h"
#include "lame_enc/BeConfig.h"
#include "options/DlgOptions.h"

namespace optionstest {

// The widgets of the open options dialog, found as the user sees them: the six lists in their
// template order, the rest by their captions.
class OptionsView {
public:
    explicit OptionsView(QWidget* dialog) : m_dialog(dialog)
    {
        static constexpr std::array<int, 6> kListIds = {IDC_BITRATE,       IDC_SAMPLE_RATE,
                                                       IDC_MAX_BITRATE,   IDC_RESAMPLE_RATE,
                                                       IDC_STEREO_MODE,   IDC_PRESET};
        std::size_t nList = 0;
        for (QObject* child : dialog->children()) {
            if (auto* combo = qobject_cast<QComboBox*>(child); combo && nList < kListIds.size())
                m_lists.push_back({kListIds[nList++], combo});
            if (auto* slider = qobject_cast<QSlider*>(child))
                m_slider = slider;
        }
        EXPECT_EQ(nList, kListIds.size());
        EXPECT_NE(m_slider, nullptr);
    }

    QWidget* Dialog() const { return m_dialog; }

    QComboBox* List(int nID) const
    {
        for (const auto& [id, combo] : m_lists)
            if (id == nID)
                return combo;
        ADD_FAILURE() << "no list " << nID;
        return nullptr;
    }
    std::string Selected(int nID) const
    {
        QComboBox* combo = List(nID);
        return combo && combo->currentIndex() >= 0 ? combo->currentText().toStdString() : "";
    }
    std::vector<std::string> Entries(int nID) const
    {
        std::vector<std::string> entries;
        QComboBox* combo = List(nID);
        for (int i = 0; combo && i < combo->count(); ++i)
            entries.push_back(combo->itemText(i).toStdString());
        return entries;
    }
    // Picks the entry with this text as from the dropped-down list.
    void Pick(int nID, const char* text) const
    {
        QComboBox* combo = List(nID);
        ASSERT_NE(combo, nullptr);
        ASSERT_TRUE(combo->isEnabled()) << "list " << nID << " is disabled";
        const int i = combo->findText(QString::fromUtf8(text), Qt::MatchExactly);
        ASSERT_GE(i, 0) << "no entry " << text << " in list " << nID;
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }

    QCheckBox* Box(const char* caption) const
    {
        for (QCheckBox* box : m_dialog->findChildren<QCheckBox*>())
            if (box->text() == QString::fromUtf8(caption))
                return box;
        ADD_FAILURE() << "no check box " << caption;
        return nullptr;
    }
    bool Ticked(const char* caption) const
    {
        QCheckBox* box = Box(caption);
        return box && box->isChecked();
    }
    void Click(const char* caption) const
    {
        QCheckBox* box = Box(caption);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isEnabled()) << caption << " is disabled";
        QTest::mouseClick(box, Qt::LeftButton);
    }

    QSlider* Slider() const { return m_slider; }
    // Moves the trackbar's thumb with the keyboard, as far as it goes toward nPos.
    void Slide(int nPos) const
    {
        ASSERT_NE(m_slider, nullptr);
        ASSERT_TRUE(m_slider->isEnabled()) << "the trackbar is disabled";
        m_slider->setFocus();
        while (m_slider->value() < nPos) {
            const int before = m_slider->value();
            QTest::keyClick(m_slider, Qt::Key_Right);
            ASSERT_NE(m_slider->value(), before);
        }
        while (m_slider->value() > nPos) {
            const int before = m_slider->value();
            QTest::keyClick(m_slider, Qt::Key_Left);
            ASSERT_NE(m_slider->value(), before);
        }
    }

    QLabel* Label(const char* text) const
    {
        for (QLabel* label : m_dialog->findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8(text))
                return label;
        ADD_FAILURE() << "no label " << text;
        return nullptr;
    }
    void Press(const char* caption) const
    {
        for (QPushButton* button : m_dialog->findChildren<QPushButton*>()) {
            if (button->text() == QString::fromUtf8(caption)) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << caption;
    }

private:
    QWidget* m_dialog;
    std::vector<std::pair<int, QComboBox*>> m_lists;
    QSlider* m_slider = nullptr;
};

constexpr int kPatienceMs = 20000;

// The options dialog, if it is the open modal window.
inline QWidget* OpenOptionsDialog()
{
    QWidget* w = QApplication::activeModalWidget();
    return w && w->isVisible() && w->windowTitle() == QStringLiteral("Options") ? w : nullptr;
}

// A recorder window object, not shown, whose encoder record and meter the dialog edits.
class OptionsTest : public ::testing::Test {
protected:
    BE_CONFIG& Config() { return *m_recorder.m_encoder.GetConfig(); }
    auto& Lhv1() { return Config().format.LHV1; }
    bool MeterStereo() const { return m_recorder.m_meter.m_bStereo.load(); }

    // Opens the dialog modally; script runs once it shows. A dialog the script leaves open is
    // closed with Esc, its modal loops ended if it does not close. Returns DoModal's result.
    INT_PTR RunOptions(const std::function<void(const OptionsView&)>& script)
    {
        CDlgOptions dlg;
        dlg.m_pRecorderDlg = &m_recorder;
        bool bRan = false;
        // A dialog ended by the script goes once its loop returns; the Esc waits for that.
        auto pEnded = std::make_shared<bool>(false);
        QTimer::singleShot(0, [&, pEnded] {
            QWidget* w = OpenOptionsDialog();
            if (w == nullptr) {
                ADD_FAILURE() << "the options dialog did not show";
                return;
            }
            bRan = true;
            script(OptionsView(w));
            // Esc while the dialog is the modal window; else, or if it does not go, whatever the
            // script left open (a box over it, an assertion that failed halfway) is ended.
            QTimer::singleShot(0, [w, pEnded] {
                if (*pEnded)
                    return;
                if (OpenOptionsDialog() == w)
                    QTest::keyClick(w, Qt::Key_Escape);
                else
                    EndModalLoops();
            });
            QTimer::singleShot(kPatienceMs, [pEnded] {
                if (*pEnded)
                    return;
                ADD_FAILURE() << "the options dialog did not close";
                EndModalLoops();
            });
        });
        const INT_PTR result = dlg.DoModal();
        *pEnded = true;
        EXPECT_TRUE(bRan);
        return result;
    }

    // The record's bytes, to tell what OK changed.
    std::vector<unsigned char> RecordBytes()
    {
        std::vector<unsigned char> bytes(sizeof(BE_CONFIG));
        std::memcpy(bytes.data(), &Config(), sizeof(BE_CONFIG));
        return bytes;
    }

    CRecorderDlg m_recorder;
};

}   // namespace optionstest
