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

struct DcImpl {
    QPainter* painter = nullptr;       // window DC: the window's painter, client coordinates
    bool memory = false;               // memory DC: draws into the selected bitmap
    CBitmap* selected = nullptr;       // memory DC only
    CBitmap stock;                     // the 1 x 1 bitmap a memory DC starts with
};

QRgb GetSysColorRgb(int nIndex);

// A resource image read as `format` ("png", "bmp") by Qt's own reader for it; null when it is
// missing or not of that format. Left to detect the format, QImageReader first loads every image
// format plugin (and their libraries) to ask each one about the file.
QImage ReadResourceImage(const QString& strPath, const char* format);
