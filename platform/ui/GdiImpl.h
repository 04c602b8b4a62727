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
