// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message box presenter's text: laid out so that the box fits on its screen.
// Thread safety: UI thread only.
#include <QString>

class QFontMetrics;
class QMessageBox;

// Every line of text wider than width is broken into lines that fit, after a '/', ' ', '-' or
// '_' in the second half of a line when there is one, else between characters. When the
// broken text would be taller than height, each wide line is instead shortened in the middle,
// keeping its start and end.
QString FitMessageText(const QString& text, const QFontMetrics& metrics, int width, int height);

// Sets text as plain text (a file name is never markup), fitted to the screen the box shows on.
void SetFittedMessageText(QMessageBox& box, const QString& text);
