// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/MessageBoxText.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QTextBoundaryFinder>

namespace {

// Splits a run no line break may enter into pieces no wider than width, between characters.
QStringList BreakRun(const QString& run, const QFontMetrics& metrics, int width)
{
    QStringList pieces;
    QString rest = run;
    while (metrics.horizontalAdvance(rest) > width) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest);
        qsizetype fits = 0;
        qsizetype next = finder.toNextBoundary();
        while (next > 0 && metrics.horizontalAdvance(rest.left(next)) <= width) {
            fits = next;
            next = finder.toNextBoundary();
        }
        if (fits == 0)   // one character wider than the box: it gets a line of its own
            fits = next > 0 ? next : rest.size();
        pieces << rest.left(fits);
        rest = rest.mid(fits);
    }
    pieces << rest;
    return pieces;
}

// The line as the box's word wrap can lay it out: unchanged, but for runs between two line break
// opportunities that are wider than the box, which are broken where they fill it.
QString BreakWideRuns(const QString& line, const QFontMetrics& metrics, int width)
{
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line);
    qsizetype from = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        const QString run = line.mid(from, at - from);
        out += metrics.horizontalAdvance(run.trimmed()) > width ? BreakRun(run, metrics, width).join(u'\n')
                                                                : run;
        from = at;
    }
    return out + line.mid(from);
}

}   // namespace

QString FitMessageText(const QString& text, const QFontMetrics& metrics, int width, int height)
{
    const QStringList lines = text.split(u'\n');
    QStringList laid;
    for (const QString& line : lines)
        laid << BreakWideRuns(line, metrics, width);
    const QString wrapped = laid.join(u'\n');
    const QRect room(0, 0, width, 1 << 20);
    if (metrics.boundingRect(room, Qt::TextWordWrap, wrapped).height() <= height)
        return wrapped;

    QStringList elided;
    for (const QString& line : lines)
        elided << metrics.elidedText(line, Qt::ElideMiddle, width);
    return elided.join(u'\n');
}

void SetFittedMessageText(QMessageBox& box, const QString& text)
{
    box.setTextFormat(Qt::PlainText);
    const QScreen* screen = box.screen() != nullptr ? box.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        box.setText(text);
        return;
    }
    const QRect available = screen->availableGeometry();
    // The box widens its label up to half the screen (500 px at most) before it wraps words;
    // the icon, the margins and the window frame take their share of that.
    const QStyle* style = box.style();
    const int icon = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const int margins = 4 * style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &box)
        + 2 * style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &box);
    const int width = qMax(120, qMin(available.width() / 2, 500) - icon - qMax(margins, 24));
    // Room for the button row, the margins and the title bar.
    const int height = qMax(box.fontMetrics().lineSpacing(), available.height() - 160);
    box.setText(FitMessageText(text, box.fontMetrics(), width, height));
}
