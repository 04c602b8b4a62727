// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What screen readers (AT-SPI, through Qt's accessibility interfaces) learn about the layer's
// windows. Private to platform/ui. UI thread only.
//
// - A dialog made from a template is a dialog named by its caption.
// - A dialog's static captions name the controls beside them: the nearest caption on a control's
//   row to its left, else the one just above it. An edit, list or trackbar takes the caption as
//   its name; a value field the program writes (a static text with an id) keeps its text as its
//   name and is labelled by the caption.
// - A dialog's children come in reading order: what lies inside a group box follows the box, row
//   by row; frames that only draw a line or a box are left out.
// - Push-like radio buttons and check boxes are radio buttons and check boxes, checked while down,
//   each change told once. A reader's press is queued, so that the call returns before what the
//   press opens.
// - A window the program draws itself has the role and name it set and the value it reports, as
//   its description; it offers no action. A change of value is announced when the window is
//   painted, at most once in kAnnounceIntervalMs.
#include <QtGlobal>

class QAbstractButton;
class QMessageBox;
class QWidget;
struct DialogTemplate;
struct WindowImpl;

// Before the layer makes a widget: Qt may make a widget's interface while building it.
void InstallAccessibility();

void TieCaptionsToControls(const DialogTemplate& t, WindowImpl* dialog);

constexpr qint64 kAnnounceIntervalMs = 250;

// Announces the value of a window the program draws, when it differs from the last announced.
void AnnounceValueChange(WindowImpl* impl);

// Tells readers a push-like button was checked or cleared.
void AnnounceCheckedChange(QAbstractButton* button);

// Names what Qt leaves nameless in a message box: its icon, by what it tells, and its row of
// buttons.
void NameMessageBoxParts(QMessageBox& box);

// Drops an interface Qt made for w before w was fully built, so that readers get the layer's.
void RenewInterface(QWidget* w);
