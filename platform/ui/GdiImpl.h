// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the layer's drawing handles hold. Private to platform/ui.
#include <QIcon>
#include <QImage>
#include <QRgb>

#include "platform/ui/Gdi.h"

struct IconImpl {
    QIcon icon;
};

struct BitmapImpl {
    QImage image;   // Format_RGB32
};

// A window's pixels in its top-level window's backing store, painted without a painter: the
// store's image (opaque pixels, 32 bits each, one device pixel per pixel), where the client
// area's origin falls in it, and the client rectangle a paint may touch.
struct WindowPixels {
    QImage* image = nullptr;
    QPoint origin;
    QRect clip;
};

struct DcImpl {
    QPainter* painter = nullptr;       // window DC: the window's painter, client coordinates
    WindowPixels* pixels = nullptr;    // window DC without a painter
    bool memory = false;               // memory DC: draws into the selected bitmap
    CBitmap* selected = nullptr;       // memory DC only
    CBitmap stock;                     // the 1 x 1 bitmap a memory DC starts with
};

QRgb GetSysColorRgb(int nIndex);

// A resource image read as `format` ("png", "bmp") by Qt's own reader for it; null when it is
// missing or not of that format. Left to detect the format, QImageReader first loads every image
// format plugin (and their libraries) to ask each one about the file.
QImage ReadResourceImage(const QString& strPath, const char* format);
