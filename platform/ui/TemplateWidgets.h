// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Widgets that draw a dialog template's controls the way the template means them, where Qt's own
// widgets lay them out differently. Private to platform/ui. UI thread only.
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QPalette>
#include <QPushButton>
#include <QRect>

struct WindowImpl;

// The face of the templates' "MS Shell Dlg": a face with Arial's metrics (Liberation Sans, else
// Arimo), whose 8-point base units are those the templates were laid out with; the desktop's
// sans serif when neither is installed.
QFont TemplateDialogFont(int points);

// A group box whose title sits on the frame's top line, as a dialog's group box draws it: the line
// runs at half the title's height and breaks for the title, so rows laid out under the title keep
// clear of it.
class TemplateGroupBox : public QGroupBox {
public:
    TemplateGroupBox(const QString& title, QWidget* parent);

    QRect TitleRect() const;   // widget coordinates; empty without a title
    int FrameTop() const;      // the row of the frame's top line

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A drop-down list that opens below its box with the template's dropped height: the template's
// height less the closed box's, in whole entries (at least one). An entry selected in its list
// while the list is closed (a screen reader's action on it) is chosen as a click on it would be.
class TemplateComboBox : public QComboBox {
public:
    TemplateComboBox(int droppedHeight, QWidget* parent);

    int VisibleEntries() const;   // entries the open list shows before it scrolls
    void showPopup() override;

private:
    int m_droppedHeight;   // pixels, closed box included
};

// A style that draws each text in its own direction (by its first strong character), whatever the
// direction of the widget that places it, so that a mirrored window's texts read as written. Set
// on every control of a template and on the texts of message boxes; owned by the application.
class QStyle;
QStyle* OwnDirectionText();

// A push-like automatic radio button or check box (BS_PUSHLIKE): a push button that stays down
// while checked. It keeps its own check state rather than Qt's, whose checkable push button looks
// nearly the same down as up and tells readers of a change twice: checked, its face is drawn
// with CheckedFacePalette, and readers hear of a change once, when the UI thread is next idle, and
// only of what then differs from what they last heard (a check undone before then is not told).
class TemplatePushLikeButton : public QPushButton {
public:
    TemplatePushLikeButton(const QString& text, bool bRadio, QWidget* parent);

    bool IsRadio() const { return m_bRadio; }
    bool IsChecked() const { return m_bChecked; }
    void SetChecked(bool bChecked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void AnnounceWhenIdle();

    bool m_bRadio;
    bool m_bChecked = false;
    bool m_bAnnounced = false;         // the state readers last heard of
    bool m_bAnnouncePending = false;
};

// The WCAG contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);
// A checked push-like button's palette: its face in the highlight's hue, darkened (lightened on a
// dark face) until it stands out from the unchecked face by 4.5:1, or in the text colour where it
// cannot; its text in whichever of the highlighted text, the button text and the face colour
// stands out most from that.
QPalette CheckedFacePalette(const QPalette& palette);

// A static text whose template rectangle holds one line keeps its text on one line: when the text
// is wider than the rectangle, the control widens away from the edge its alignment keeps (a
// right-aligned value grows to the left). It never gets narrower than the template.
void FitOneLineText(WindowImpl* impl);
