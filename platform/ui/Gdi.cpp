// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Gdi.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/ui/GdiImpl.h"
#include "platform/ui/WindowImpl.h"

namespace {

// Implements device contexts and bitmaps on QImage and QPainter. A CDC has one of three targets: a
// window's painter, a window's raw pixels, or, for a memory DC, the selected bitmap; the drawing
// methods try them in that order. CPaintDC borrows the first two from a window that is being
// painted, and memory DCs reach theirs through SelectedImage. Bitmaps are held as 32-bit RGB,
// which lets the copies move whole rows at 4 bytes per pixel. Colours arrive as COLORREF and are
// converted to Qt's order before they are written.
COLORREF ToColorRef(QRgb c) {
    return RGB(static_cast<BYTE>(qRed(c)), static_cast<BYTE>(qGreen(c)), static_cast<BYTE>(qBlue(c)));
}

// The two formats hold red and blue at opposite ends: COLORREF 0x000000FF, pure red, becomes
// 0xFFFF0000, with the alpha byte set to opaque.
QRgb ToRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Null unless dc is a memory DC whose bitmap holds pixels; the Impl() test covers a bitmap that
// was emptied by DeleteObject while still selected. The result points into the bitmap and lasts
// only as long as its pixels do.
const QImage* SelectedImage(const DcImpl* dc) {
    if (dc == nullptr || !dc->memory || dc->selected == nullptr || dc->selected->Impl() == nullptr)
        return nullptr;
    return &dc->selected->Impl()->image;
}

QImage* SelectedImage(DcImpl* dc) {
    return const_cast<QImage*>(SelectedImage(static_cast<const DcImpl*>(dc)));
}

}  // namespace

QRgb GetSysColorRgb(int nIndex) {
    // The application palette needs a QGuiApplication; before one exists the default palette
    // stands in.
    const QPalette pal = QGuiApplication::instance() != nullptr ? QGuiApplication::palette() : QPalette();
    switch (nIndex) {
    case COLOR_WINDOW:
        return pal.color(QPalette::Base).rgb();
    case COLOR_WINDOWFRAME:
        return qRgb(0, 0, 0);
    case COLOR_BTNFACE:
        return pal.color(QPalette::Window).rgb();
    case COLOR_BTNSHADOW:
        return pal.color(QPalette::Dark).rgb();
    case COLOR_BTNHIGHLIGHT:
        return pal.color(QPalette::Light).rgb();
    default:
        return pal.color(QPalette::Window).rgb();
    }
}

COLORREF GetSysColor(int nIndex) { return ToColorRef(GetSysColorRgb(nIndex)); }

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

// ---- CBitmap ----------------------------------------------------------------------------------

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int nWidth, int nHeight) {
    // A bitmap that already holds pixels is refused, not replaced: DeleteObject has to come first.
    if (m_impl || nWidth <= 0 || nHeight <= 0) return FALSE;
    QImage image(nWidth, nHeight, QImage::Format_RGB32);
    if (image.isNull()) return FALSE;
    // A new QImage has undefined contents, so the black has to be written.
    image.fill(qRgb(0, 0, 0));
    m_impl = std::make_unique<BitmapImpl>(BitmapImpl{std::move(image)});
    return TRUE;
}

QImage ReadResourceImage(const QString& strPath, const char* format) {
    QImageReader reader(strPath, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

namespace {

// Resource bitmaps decoded once per process: a load then costs what mapping a loaded resource
// costs. Entries are never modified; a CBitmap drawn into detaches its own copy (QImage shares
// implicitly). A resource that is missing is asked for again next time.
QImage ResourceBitmap(UINT nIDResource) {
    static std::mutex mutex;
    static std::map<UINT, QImage> decoded;   // guarded by mutex
    // Held while decoding as well, so two threads asking for the same id decode it once and the
    // second finds the entry.
    const std::lock_guard lock(mutex);
    if (const auto it = decoded.find(nIDResource); it != decoded.end()) return it->second;
    const QImage image =
        ReadResourceImage(QStringLiteral(":/res/bitmap/%1.bmp").arg(nIDResource), "bmp");
    if (image.isNull()) return {};
    // Converted to the 32-bit format the row copies in BitBlt count on, whatever depth the file
    // has.
    return decoded.emplace(nIDResource, image.convertToFormat(QImage::Format_RGB32))
        .first->second;
}

}  // namespace

BOOL CBitmap::LoadBitmap(UINT nIDResource) {
    if (m_impl) return FALSE;
    QImage image = ResourceBitmap(nIDResource);
    if (image.isNull()) return FALSE;
    m_impl = std::make_unique<BitmapImpl>(BitmapImpl{std::move(image)});
    return TRUE;
}

BOOL CBitmap::DeleteObject() {
    if (!m_impl) return FALSE;
    m_impl.reset();
    return TRUE;
}

// Returns the size of BITMAP on success and 0 on failure. A bitmap 100 pixels wide reports 400
// bytes per row, at 32 bits per pixel.
int CBitmap::GetBitmap(BITMAP* pBitMap) const {
    if (!m_impl || pBitMap == nullptr) return 0;
    *pBitMap = BITMAP{0, m_impl->image.width(), m_impl->image.height(),
                      static_cast<LONG>(m_impl->image.bytesPerLine()), 1, 32, nullptr};
    return static_cast<int>(sizeof(BITMAP));
}

bool CBitmap::IsNull() const { return !m_impl; }

// ---- CDC --------------------------------------------------------------------------------------

CDC::CDC() : m_impl(std::make_unique<DcImpl>()) {}
CDC::~CDC() = default;

BOOL CDC::CreateCompatibleDC(CDC*) {
    if (m_impl->memory || m_impl->painter != nullptr || m_impl->pixels != nullptr) return FALSE;
    // The stock bitmap survives DeleteDC, so a DC that is created again reuses it.
    if (m_impl->stock.IsNull() && !m_impl->stock.CreateCompatibleBitmap(nullptr, 1, 1)) return FALSE;
    m_impl->memory = true;
    m_impl->selected = &m_impl->stock;
    return TRUE;
}

// Only lets go of the targets: the painter, the window pixels and the selected bitmap belong to
// others and stay as they are. Afterwards CreateCompatibleDC can be called again.
BOOL CDC::DeleteDC() {
    if (!m_impl->memory && m_impl->painter == nullptr && m_impl->pixels == nullptr) return FALSE;
    m_impl->memory = false;
    m_impl->selected = nullptr;
    m_impl->painter = nullptr;
    m_impl->pixels = nullptr;
    return TRUE;
}

// The DC keeps a bare pointer, so the bitmap must outlive its selection. The first call returns
// the DC's own stock bitmap; passing that back later restores the initial state.
CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    if (!m_impl->memory || pBitmap == nullptr || pBitmap->IsNull()) return nullptr;
    CBitmap* previous = m_impl->selected;
    m_impl->selected = pBitmap;
    return previous;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                 DWORD dwRop) {
    if (dwRop != SRCCOPY || pSrcDC == nullptr) return FALSE;
    const QImage* src = SelectedImage(pSrcDC->m_impl.get());
    if (src == nullptr) return FALSE;
    // Clip the source rectangle to the source bitmap, moving the destination with it.
    QRect from(xSrc, ySrc, nWidth, nHeight);
    const QRect clipped = from.intersected(src->rect());
    // Copying 20 columns from xSrc -5 of a bitmap 10 wide keeps source columns 0 to 9, and x moves
    // right by 5 so that they land where they would have without clipping.
    x += clipped.left() - from.left();
    y += clipped.top() - from.top();
    from = clipped;
    if (from.isEmpty()) return TRUE;

    if (m_impl->painter != nullptr) {
        QPainter* p = m_impl->painter;
        p->save();
        // Source mode overwrites the target instead of blending with it; save and restore keep the
        // mode from affecting later drawing with the window's painter.
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->drawImage(QPoint(x, y), *src, from);
        p->restore();
        return TRUE;
    }
    if (const WindowPixels* px = m_impl->pixels) {
        // Clipping is done in client coordinates, and the origin is added only when a row is
        // addressed. With x 10, a clip starting at 30 and from.left() 0, sx becomes 20, skipping
        // the hidden columns.
        const QRect to = QRect(x, y, from.width(), from.height()).intersected(px->clip);
        const int sx = from.left() + (to.left() - x);
        const int sy = from.top() + (to.top() - y);
        for (int row = 0; row < to.height(); ++row)
            std::memcpy(px->image->scanLine(px->origin.y() + to.top() + row) +
                            (px->origin.x() + to.left()) * 4,
                        src->constScanLine(sy + row) + sx * 4, static_cast<std::size_t>(to.width()) * 4);
        return TRUE;
    }
    QImage* dst = SelectedImage(m_impl.get());
    if (dst == nullptr) return FALSE;
    const QRect to = QRect(x, y, from.width(), from.height()).intersected(dst->rect());
    if (to.isEmpty()) return TRUE;
    const int sx = from.left() + (to.left() - x);
    const int sy = from.top() + (to.top() - y);
    // Within one bitmap the areas may overlap: copying rows directly could read rows already
    // overwritten, and memcpy does not allow overlap. The source part is therefore copied out
    // first.
    if (src == dst) {
        const QImage copy = src->copy(sx, sy, to.width(), to.height());
        for (int row = 0; row < to.height(); ++row)
            std::memcpy(dst->scanLine(to.top() + row) + to.left() * 4, copy.constScanLine(row),
                        static_cast<std::size_t>(to.width()) * 4);
        return TRUE;
    }
    // Two bitmaps loaded from the same resource may share pixels. The non-const scanLine gives dst
    // its own copy before writing, so the source and the cached image keep theirs.
    for (int row = 0; row < to.height(); ++row)
        std::memcpy(dst->scanLine(to.top() + row) + to.left() * 4,
                    src->constScanLine(sy + row) + sx * 4, static_cast<std::size_t>(to.width()) * 4);
    return TRUE;
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
    if (m_impl->painter != nullptr) {
        m_impl->painter->fillRect(x, y, cx, cy, QColor::fromRgb(ToRgb(clr)));
        return;
    }
    if (const WindowPixels* px = m_impl->pixels) {
        // The fill writes straight into memory with no painter to clip it, so this intersection
        // alone keeps it inside the client area.
        const QRect to = QRect(x, y, cx, cy).intersected(px->clip);
        const QRgb rgb = ToRgb(clr);
        for (int row = 0; row < to.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(px->image->scanLine(px->origin.y() + to.top() + row));
            std::fill_n(line + px->origin.x() + to.left(), to.width(), rgb);
        }
        return;
    }
    if (QImage* dst = SelectedImage(m_impl.get())) {
        QPainter p(dst);
        p.fillRect(x, y, cx, cy, QColor::fromRgb(ToRgb(clr)));
    }
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (hIcon == nullptr) return FALSE;
    const int size = GetSystemMetrics(SM_CXICON);
    const QPixmap pixmap = hIcon->icon.pixmap(size, size);
    if (m_impl->painter != nullptr) {
        m_impl->painter->drawPixmap(x, y, pixmap);
        return TRUE;
    }
    if (const WindowPixels* px = m_impl->pixels) {
        QPainter p(px->image);
        // The translation comes before the clip because px->clip is in client coordinates and the
        // painter reads it through its current transform.
        p.translate(px->origin);
        p.setClipRect(px->clip);
        p.drawPixmap(x, y, pixmap);
        return TRUE;
    }
    if (QImage* dst = SelectedImage(m_impl.get())) {
        QPainter p(dst);
        p.drawPixmap(x, y, pixmap);
        return TRUE;
    }
    return FALSE;
}

COLORREF CDC::GetPixel(int x, int y) const {
    const QImage* image = SelectedImage(m_impl.get());
    if (image == nullptr || !image->valid(x, y)) return CLR_INVALID;
    return ToColorRef(image->pixel(x, y));
}

// The handle is the CDC's own address, so it is valid only while that object lives, and a null
// handle gives back a null CDC.
HDC CDC::GetSafeHdc() const { return reinterpret_cast<HDC>(const_cast<CDC*>(this)); }

CDC* CDC::FromHandle(HDC hDC) { return reinterpret_cast<CDC*>(hDC); }

// ---- CPaintDC ---------------------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd) {
    if (pWnd == nullptr || pWnd->m_hWnd == nullptr) return;
    // Outside painting the window has neither target; returning here leaves the DC without one, so
    // its drawing calls have no effect.
    if (pWnd->m_hWnd->painter == nullptr && pWnd->m_hWnd->pixels == nullptr) return;
    // Both pointers are borrowed and are not freed with the DC, so it must not be used after the
    // window's paint has ended. If both are set, the painter is used.
    m_impl->painter = pWnd->m_hWnd->painter;
    m_impl->pixels = pWnd->m_hWnd->pixels;
    m_ps.rcPaint = pWnd->m_hWnd->paintRect;
}

CPaintDC::~CPaintDC() = default;
