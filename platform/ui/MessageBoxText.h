// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message box presenter's text: laid out so that the box fits on its screen.
// Thread safety: UI thread only.
#include <QString>

class QFontMetrics;
class QMessageBox;

// The text as the box lays it out, wrapping words within width: lines are broken only where a
// line break may fall (after a space, a '/' or a '-'), by the box's word wrap, so that a reader
// gets every word, a path included, whole; only a run with no such place that is wider than width
// is broken, between characters, where it fills the line. When the wrapped text would be taller
// than height, each line is instead shortened in the middle to width, keeping its start and end.
QString FitMessageText(const QString& text, const QFontMetrics& metrics, int width, int height);

// Sets text as plain text (a file name is never markup), fitted to the screen the box shows on.
void SetFittedMessageText(QMessageBox& box, const QString& text);
