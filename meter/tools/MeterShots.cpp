// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the meter as the recorder window shows it, in a few states, enlarged for the docs:
//     tapvox_meter_shots <out.png> [scale]
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "meter/VolumeMeter.h"
#include "platform/ui/Dialog.h"

namespace {

// Builds one PNG sheet of six meter states side by side. main creates the recorder dialog, takes
// the place of its meter from a placeholder control, and for each scene puts a new meter there,
// plays levels into it and has Grab turn it into an image. The enlarged shots are then laid out in
// equal cells with their captions. Bad arguments end with exit code 2, later failures with 1.
constexpr UINT kRecorderTemplate = 102;
constexpr int kPlaceholder = 1018;
constexpr UINT kMeterId = 0xE900;

struct Scene {
    const char* caption;
    std::function<void(CVolumeMeter&)> play;
};

// The meter's whole window, static edge included, as painted now.
QImage Grab(const CWnd& owner, const CVolumeMeter& meter)
{
    std::string caption;
    owner.GetWindowText(caption);
    QWidget* top = nullptr;
    // The owner's widget is found by its title, so the title must be unique among the top-level
    // widgets; with several matches the last one wins.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QString::fromStdString(caption))
            top = w;
    CRect rc;
    meter.GetWindowRect(&rc);
    owner.ScreenToClient(&rc);
    // One pixel in from the corner, so that the point falls inside the meter. Finding no widget
    // gives a null image, which main reports.
    QWidget* widget = top != nullptr ? top->childAt(rc.left + 1, rc.top + 1) : nullptr;
    return widget != nullptr ? widget->grab().toImage() : QImage();
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [scale]\n", argv[0]);
        return 2;
    }
    // Text that is not a number becomes 0 and is refused by the check below.
    const int scale = argc > 2 ? std::atoi(argv[2]) : 6;
    if (scale < 1) {
        std::fprintf(stderr, "scale must be 1 or more\n");
        return 2;
    }
    // Has to precede QApplication, which picks its platform when constructed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    CDialog dlg(kRecorderTemplate);
    if (!dlg.Create(kRecorderTemplate)) {
        std::fprintf(stderr, "cannot create the recorder window from its template\n");
        return 1;
    }
    CWnd* placeholder = dlg.GetDlgItem(kPlaceholder);
    if (placeholder == nullptr) {
        std::fprintf(stderr, "the template has no meter placeholder\n");
        return 1;
    }
    CRect rc;
    placeholder->GetWindowRect(&rc);
    // The meter is created as a child of the dialog, so its rectangle must be in client
    // coordinates.
    dlg.ScreenToClient(&rc);

    const std::vector<Scene> scenes = {
        {"-3 / -20 dB", [](CVolumeMeter& m) { m.SetLevels(-3, -20); }},
        {"peaks held",
         [](CVolumeMeter& m) {
             // Four calls in all fit the ring of five, so the marks stay at -6 and -10 above the
             // lower bars.
             m.SetLevels(-6, -10);
             for (int i = 0; i < 3; ++i)
                 m.SetLevels(-30, -38);
         }},
        {"peaks falling",
         [](CVolumeMeter& m) {
             // Of the twelve lower calls the first four still hold the peaks; the other eight take
             // them down to -14 and -18.
             m.SetLevels(-6, -10);
             for (int i = 0; i < 12; ++i)
                 m.SetLevels(-30, -38);
         }},
        {"after Stop",
         [](CVolumeMeter& m) {
             // After Reset the marks are gone, while the bars still show -15 and -18.
             m.SetLevels(-15, -18);
             m.Reset();
         }},
        {"silence", [](CVolumeMeter& m) { m.SetLevels(-90, -90); }},
        {"mono -12 dB",
         [](CVolumeMeter& m) {
             m.m_bStereo = false;
             // Leaves the mark held at -3 above a bar at -12; the right channel is not drawn.
             m.SetLevels(-3, 0);
             m.SetLevels(-12, 0);
         }},
    };

    std::vector<QImage> shots;
    for (const Scene& scene : scenes) {
        // A new meter for each scene, so that no peak or history carries over.
        CVolumeMeter meter;
        if (!meter.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rc, &dlg,
                          kMeterId)) {
            std::fprintf(stderr, "cannot create the meter\n");
            return 1;
        }
        meter.Reset();
        scene.play(meter);
        // Grabbing renders the widget directly, so the pending paint needs no turn of the event
        // loop.
        const QImage shot = Grab(dlg, meter);
        if (shot.isNull()) {
            std::fprintf(stderr, "cannot grab the meter for \"%s\"\n", scene.caption);
            return 1;
        }
        // Scaled without smoothing, which keeps each meter pixel a sharp block.
        shots.push_back(shot.scaled(shot.width() * scale, shot.height() * scale,
                                    Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    const int gap = 24;
    const int captionHeight = 28;
    // The first shot sets the cell size for all, as every meter is created with the same
    // rectangle.
    const int cellWidth = shots.front().width() + 56;
    const int height = gap + shots.front().height() + captionHeight + gap / 2;
    QImage sheet(gap + cellWidth * static_cast<int>(shots.size()), height, QImage::Format_RGB32);
    sheet.fill(QColor(240, 240, 240));
    QPainter p(&sheet);
    p.setFont(font);
    p.setPen(QColor(32, 32, 32));
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const int x = gap + cellWidth * static_cast<int>(i);
        // Image and caption share a centre: with a shot 120 wide the cell is 176, so at x = 24 the
        // image spans 40 to 160 and the caption box 12 to 188, both around 100.
        p.drawImage(x + (cellWidth - gap - shots[i].width()) / 2, gap, shots[i]);
        p.drawText(QRect(x - gap / 2, gap + shots[i].height() + 4, cellWidth, captionHeight),
                   Qt::AlignHCenter | Qt::AlignTop, QString::fromUtf8(scenes[i].caption));
    }
    p.end();

    if (!sheet.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
