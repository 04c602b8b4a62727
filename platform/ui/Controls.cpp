// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "platform/ui/TemplateWidgets.h"
#include "platform/ui/WindowImpl.h"

namespace {

// Carries out the calls on the standard controls on the Qt widget behind each window handle.
// WidgetOf gives that widget as the Qt class a method needs, or null when there is no handle, no
// widget or one of another class; the method then does nothing or returns 0 or CB_ERR. Selection,
// position and check state are not copied here: the widget holds them. The two button functions
// take a bare WindowImpl, so that the dialog code can use them without a CButton.
template <typename W>
W* WidgetOf(HWND h) {
    return h != nullptr ? qobject_cast<W*>(h->widget.data()) : nullptr;
}

}  // namespace

// Integer division, but at least 1 so that paging still moves on a short range: 0 to 100 gives 20,
// while 0 to 3 gives 3 / 5 = 0 and so 1.
int TrackbarPageSize(int nMin, int nMax) { return std::max(1, (nMax - nMin) / 5); }

int ButtonGetCheck(const WindowImpl* impl) {
    const auto* b = impl != nullptr ? qobject_cast<const QAbstractButton*>(impl->widget.data()) : nullptr;
    // The push-like button is asked through its own IsChecked, ahead of Qt's checkable test. A
    // null b fails both tests and counts as unchecked.
    if (const auto* pushLike = dynamic_cast<const TemplatePushLikeButton*>(b))
        return pushLike->IsChecked() ? BST_CHECKED : BST_UNCHECKED;
    return b != nullptr && b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void ButtonSetCheck(WindowImpl* impl, int nCheck) {
    auto* b = WidgetOf<QAbstractButton>(impl);
    if (auto* pushLike = dynamic_cast<TemplatePushLikeButton*>(b))
        pushLike->SetChecked(nCheck == BST_CHECKED);
    else if (b != nullptr && b->isCheckable())
        b->setChecked(nCheck == BST_CHECKED);
}

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)

int CButton::GetCheck() const { return ButtonGetCheck(m_hWnd); }
void CButton::SetCheck(int nCheck) { ButtonSetCheck(m_hWnd, nCheck); }
DWORD CButton::GetButtonStyle() const { return m_hWnd != nullptr ? m_hWnd->style & 0xFFFFu : 0; }

void CEdit::LimitText(int nChars) {
    // Zero or less puts back 32767, which is QLineEdit's own default.
    if (auto* e = WidgetOf<QLineEdit>(m_hWnd)) e->setMaxLength(nChars > 0 ? nChars : 32767);
}

void CComboBox::ResetContent() {
    if (auto* c = WidgetOf<QComboBox>(m_hWnd)) c->clear();
}

int CComboBox::AddString(LPCSTR lpszString) {
    auto* c = WidgetOf<QComboBox>(m_hWnd);
    if (c == nullptr) return CB_ERR;
    const int selected = c->currentIndex();
    // Neither the entry Qt selects by itself nor its undoing may be signalled as a change. In an
    // empty list, selected is -1, addItem makes it 0, and the next line returns it to -1.
    const QSignalBlocker block(c);
    c->addItem(QString::fromUtf8(lpszString != nullptr ? lpszString : ""));
    c->setCurrentIndex(selected);   // Qt selects the first entry added; a list box does not
    return c->count() - 1;
}

int CComboBox::FindString(int nStartAfter, LPCSTR lpszString) const {
    const auto* c = WidgetOf<QComboBox>(m_hWnd);
    if (c == nullptr || c->count() == 0) return CB_ERR;
    const QString prefix = QString::fromUtf8(lpszString != nullptr ? lpszString : "");
    const int n = c->count();
    // The entry nStartAfter itself is tried last: with 4 entries and nStartAfter 2 the order is 3,
    // 0, 1, 2. An index outside the list starts at 0.
    const int start = nStartAfter >= 0 && nStartAfter < n ? nStartAfter + 1 : 0;
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        if (c->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) return i;
    }
    return CB_ERR;
}

int CComboBox::SetCurSel(int nSelect) {
    auto* c = WidgetOf<QComboBox>(m_hWnd);
    if (c == nullptr) return CB_ERR;
    const QSignalBlocker block(c);
    if (nSelect < 0 || nSelect >= c->count()) {
        // An nSelect of -1 comes this way too, so clearing on purpose also returns CB_ERR.
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(nSelect);
    return nSelect;
}

int CComboBox::GetCurSel() const {
    const auto* c = WidgetOf<QComboBox>(m_hWnd);
    return c != nullptr && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}

int CComboBox::GetCount() const {
    const auto* c = WidgetOf<QComboBox>(m_hWnd);
    return c != nullptr ? c->count() : CB_ERR;
}

int CComboBox::GetLBText(int nIndex, std::string& rString) const {
    // Emptied first, so that a failed call does not leave the caller's old text in place.
    rString.clear();
    const auto* c = WidgetOf<QComboBox>(m_hWnd);
    if (c == nullptr || nIndex < 0 || nIndex >= c->count()) return CB_ERR;
    rString = c->itemText(nIndex).toStdString();
    // The length in UTF-8 bytes, not in characters.
    return static_cast<int>(rString.size());
}

void CSliderCtrl::SetRange(int nMin, int nMax, BOOL bRedraw) {
    auto* s = WidgetOf<QSlider>(m_hWnd);
    if (s == nullptr) return;
    s->setRange(nMin, nMax);
    s->setPageStep(TrackbarPageSize(nMin, nMax));
    if (bRedraw != FALSE) s->update();
}

int CSliderCtrl::GetRangeMin() const {
    const auto* s = WidgetOf<QSlider>(m_hWnd);
    return s != nullptr ? s->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const {
    const auto* s = WidgetOf<QSlider>(m_hWnd);
    return s != nullptr ? s->maximum() : 0;
}

void CSliderCtrl::SetPos(int nPos) {
    if (auto* s = WidgetOf<QSlider>(m_hWnd)) s->setValue(nPos);
}

int CSliderCtrl::GetPos() const {
    const auto* s = WidgetOf<QSlider>(m_hWnd);
    return s != nullptr ? s->value() : 0;
}
