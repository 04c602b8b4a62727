// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Views of the standard controls of a dialog. Each is a CWnd attached (DDX_Control) to a control
// the dialog's template created; unattached, every call does nothing and returns 0 or CB_ERR.
// Thread safety: UI thread only.
#include <string>

#include "platform/ui/Wnd.h"

// Button styles; the low four bits are the button's type.
constexpr DWORD BS_PUSHBUTTON = 0x0000u;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001u;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003u;
constexpr DWORD BS_GROUPBOX = 0x0007u;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009u;
constexpr DWORD BS_TYPEMASK = 0x000Fu;
constexpr DWORD BS_PUSHLIKE = 0x1000u;

constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// Static styles; the low five bits are the static's type.
constexpr DWORD SS_LEFT = 0x0000u;
constexpr DWORD SS_CENTER = 0x0001u;
constexpr DWORD SS_RIGHT = 0x0002u;
constexpr DWORD SS_BLACKFRAME = 0x0007u;
constexpr DWORD SS_ETCHEDHORZ = 0x0010u;
constexpr DWORD SS_TYPEMASK = 0x001Fu;

constexpr DWORD ES_AUTOHSCROLL = 0x0080u;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003u;
constexpr DWORD TBS_HORZ = 0x0000u;
constexpr DWORD TBS_AUTOTICKS = 0x0001u;
constexpr DWORD TBS_TOOLTIPS = 0x0100u;

constexpr int CB_ERR = -1;

// Automatic radio buttons and check boxes change their check state on a click before the
// BN_CLICKED command reaches the dialog; a click on an automatic radio button checks it and
// clears the other automatic radio buttons of its group (WS_GROUP starts a group). SetCheck
// sends no command.
class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)

public:
    int GetCheck() const;
    void SetCheck(int nCheck);
    DWORD GetButtonStyle() const;
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)

public:
    void LimitText(int nChars = 0);   // 0: no limit of our own
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
};

// A drop-down list. Indexes are list positions in the order added; CBN_SELCHANGE reaches the
// dialog when the user picks an entry, not on SetCurSel.
class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)

public:
    void ResetContent();
    int AddString(LPCSTR lpszString);   // index of the new entry; the selection is unchanged
    // First entry after nStartAfter (-1: from the start), wrapping around, whose text begins
    // with lpszString, ignoring case; CB_ERR when none.
    int FindString(int nStartAfter, LPCSTR lpszString) const;
    int SetCurSel(int nSelect);   // -1 clears; out of range clears and returns CB_ERR
    int GetCurSel() const;        // CB_ERR when nothing is selected
    int GetCount() const;
    int GetLBText(int nIndex, std::string& rString) const;   // length, or CB_ERR
};

// A horizontal trackbar (0 to 100 until SetRange); PageUp, PageDown and a click on the groove move
// it by a fifth of its range (at least one position), set again by SetRange. With TBS_AUTOTICKS a tick per position, with
// TBS_TOOLTIPS a tip showing the position while the thumb is dragged.
class CSliderCtrl : public CWnd {
    DECLARE_DYNAMIC(CSliderCtrl)

public:
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int nPos);   // clamped to the range
    int GetPos() const;
};
