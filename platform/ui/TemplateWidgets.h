// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Widgets that draw a dialog template's controls the way the template means them, where Qt's own
// widgets lay them out differently. Private to platform/ui. UI thread only.
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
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
// height less the closed box's, in whole entries (at least one).
class TemplateComboBox : public QComboBox {
public:
    TemplateComboBox(int droppedHeight, QWidget* parent);

    int VisibleEntries() const;   // entries the open list shows before it scrolls
    void showPopup() override;

private:
    int m_droppedHeight;   // pixels, closed box included
};

// A static text whose template rectangle holds one line keeps its text on one line: when the text
// is wider than the rectangle, the control widens away from the edge its alignment keeps (a
// right-aligned value grows to the left). It never gets narrower than the template.
void FitOneLineText(WindowImpl* impl);
