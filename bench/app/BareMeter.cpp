// SPDX-License-Identifier: GPL-3.0-or-later
// The floor the recorder's UI thread is measured against while recording: a plain Qt 6 window
// whose one opaque child, the meter's size, paints the rows a moving bar changed 25 times a
// second from two images straight into the window's backing store (copied without a painter where
// the store holds plain 32-bit pixels) and flushes only them, as the recorder's meter does, and
// nothing else; Qt's repaint paints it only when the window is exposed.
// It runs Qt's own event dispatcher and paints over the socket under X, as the recorder does. Its
// window is named "Bare meter"; Escape closes it. With --wake-only the timer still fires 25 times
// a second but nothing is painted: the cost of Qt's event loop waking alone.
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

class Bar : public QWidget {
public:
    explicit Bar(QWidget* parent) : QWidget(parent), m_dark(19, 94, QImage::Format_RGB32),
                                    m_lit(19, 94, QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        m_dark.fill(qRgb(0, 40, 0));
        m_lit.fill(qRgb(0, 220, 0));
        setGeometry(10, 10, 19, 94);
    }

    // The level swings as the benchmark's tone does, three times a second.
    void Step()
    {
        m_phase += 2 * M_PI * 3 / 25;
        const int top = 20 + static_cast<int>(35 * (1 + std::sin(m_phase)));
        const QRect rows(0, std::min(top, m_top), width(), std::abs(top - m_top) + 1);
        m_top = top;
        Flush(rows);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        Draw(p, event->rect());
    }

private:
    void Draw(QPainter& p, const QRect& r)
    {
        p.drawImage(r.topLeft(), m_dark, r);
        const QRect lit = r.intersected(QRect(0, m_top, width(), height() - m_top));
        if (!lit.isEmpty())
            p.drawImage(lit.topLeft(), m_lit, lit);
    }

    // The rows as Draw paints them, copied into the store's plain pixels without a painter.
    void Copy(QImage& image, const QRect& r)
    {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QImage& from = y >= m_top ? m_lit : m_dark;
            std::memcpy(image.scanLine(pos().y() + y) + (pos().x() + r.left()) * 4,
                        from.constScanLine(y) + r.left() * 4, static_cast<std::size_t>(r.width()) * 4);
        }
    }

    // The rows straight into the window's backing store, flushed alone; Qt's repaint where the
    // store cannot take them yet.
    void Flush(const QRect& rows)
    {
        QWidget* top = window();
        QWindow* handle = top->windowHandle();
        QBackingStore* store = top->backingStore();
        if (handle == nullptr || !handle->isExposed() || store == nullptr ||
            store->size() != top->size()) {
            update(rows);
            return;
        }
        const QRegion region(rows.translated(pos()));
        store->beginPaint(region);
        QPaintDevice* device = store->paintDevice();
        auto* image = device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
        if (image != nullptr && image->devicePixelRatio() == 1.0 &&
            (image->format() == QImage::Format_RGB32 ||
             image->format() == QImage::Format_ARGB32_Premultiplied)) {
            Copy(*image, rows);
        } else {
            QPainter p(device);
            p.translate(pos());
            p.setClipRect(rows);
            Draw(p, rows);
        }
        store->endPaint();
        store->flush(region, handle);
    }

    QImage m_dark;
    QImage m_lit;
    double m_phase = 0;
    int m_top = 90;
};

class Window : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
    }
};

}   // namespace

int main(int argc, char** argv)
{
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    setenv("QT_NO_GLIB", "1", 1);
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Bare meter"));
    window.resize(200, 120);
    Bar bar(&window);
    const bool paint = !(argc > 1 && std::strcmp(argv[1], "--wake-only") == 0);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&bar, paint] {
        if (paint)
            bar.Step();
    });
    timer.start(40);
    window.show();
    return app.exec();
}
