// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/App.h"

#include "platform/kernel/Translate.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <memory>
#include <unistd.h>

#ifndef TAPVOX_TRANSLATIONS_FROM_BINDIR
#error "TAPVOX_TRANSLATIONS_FROM_BINDIR must name the installed catalogues' directory, relative to the binaries"
#endif

namespace {

// Directory of the running binary without a trailing slash, so "/opt/x/bin/app" gives
// "/opt/x/bin"; empty when the link cannot be read.
QString ExecutableDir()
{
    char path[4096];
    // readlink writes no terminating null, so the returned length has to bound the string built
    // from path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const QString exe = QString::fromUtf8(path, static_cast<qsizetype>(n));
    return exe.left(exe.lastIndexOf(QLatin1Char('/')));
}

// n selects the plural form; with no matching entry in an installed catalogue, Qt hands back text
// itself.
std::string Translate(const char* context, const char* text, int n)
{
    return QCoreApplication::translate(context, text, nullptr, n).toStdString();
}

// The catalogues in use; UI thread only.
std::unique_ptr<QTranslator> g_program;
std::unique_ptr<QTranslator> g_toolkit;

// Either side may be null: a null next just leaves the slot empty. The old catalogue is
// uninstalled before the assignment destroys it.
void Replace(std::unique_ptr<QTranslator>& slot, std::unique_ptr<QTranslator> next)
{
    if (slot)
        QCoreApplication::removeTranslator(slot.get());
    slot = std::move(next);
    if (slot)
        QCoreApplication::installTranslator(slot.get());
}

}   // namespace

void InstallTranslations(const std::string& locale)
{
    const QLocale language = locale.empty() ? QLocale::system() : QLocale(QString::fromStdString(locale));
    // Beside the binary in a build tree, in the install's data directory otherwise.
    const QString dir = ExecutableDir();
    // Qt tries the more specific name first, for example tapvox_de_AT before tapvox_de, and the
    // second directory is searched only if the first has neither.
    const auto load = [&](QTranslator& translator, const QLocale& in) {
        return translator.load(in, QStringLiteral("tapvox"), QStringLiteral("_"),
                               dir + QStringLiteral("/translations")) ||
               translator.load(in, QStringLiteral("tapvox"), QStringLiteral("_"),
                               dir + QStringLiteral("/" TAPVOX_TRANSLATIONS_FROM_BINDIR));
    };
    // A language without a catalogue speaks the source, English, whose own holds the plurals.
    auto program = std::make_unique<QTranslator>();
    // If English fails to load too, the null pointer makes Replace install nothing, and texts
    // appear as written in the source.
    if (!load(*program, language) && !load(*program, QLocale(QLocale::English)))
        program.reset();
    // Qt's own texts: the message boxes' buttons.
    auto toolkit = std::make_unique<QTranslator>();
    if (!toolkit->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        toolkit.reset();
    Replace(g_program, std::move(program));
    Replace(g_toolkit, std::move(toolkit));
    SetTextTranslator(&Translate);
}
