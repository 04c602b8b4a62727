// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Modal dialogs built from the program's dialog templates (":/res/dialog/<id>.json": ids, kinds,
// texts, positions and sizes in dialog units, styles; template order is the tab order).
//
// Dialog units are converted with the base units of the dialog's font, as Windows does: the
// horizontal unit is the average width of the 52 letters A-Z a-z (rounded), the vertical one
// the font's height; x and widths scale by unit / 4, y and heights by unit / 8.
// "MS Shell Dlg" is drawn in a face with Arial's metrics (see TemplateDialogFont), so that texts
// take the share of a control the templates were laid out for.
// Thread safety: UI thread only, except what CWnd allows on any thread.
#include <cstdint>
#include <memory>

#include "platform/kernel/MessageBox.h"   // IDOK, IDCANCEL
#include "platform/ui/Controls.h"
#include "platform/ui/Wnd.h"

using INT_PTR = std::intptr_t;

constexpr DWORD DS_FIXEDSYS = 0x0008u;
constexpr DWORD DS_SETFONT = 0x0040u;
constexpr DWORD DS_MODALFRAME = 0x0080u;

// Windows' MulDiv: a * b / c rounded to the nearest, halves away from zero; -1 when c is 0.
int MulDiv(int nNumber, int nNumerator, int nDenominator);

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate;   // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
};

// Attaches rControl to the dialog's control nIDC, once; a missing control leaves it unattached.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Exchanges a check box's state (BST_CHECKED / BST_UNCHECKED) with value.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);

struct DialogState;

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    // A dialog without a parent is owned by the application's main window, if another one.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window from the template, runs OnInitDialog, shows it and runs the modal loop
    // until EndDialog; then, whatever ended the loop, calls DestroyWindow. Enter gives the
    // command of the focused push button, else of the default push button, else IDOK; Esc and
    // the close box give IDCANCEL. Returns the EndDialog result, or -1 when the template cannot
    // be loaded.
    virtual INT_PTR DoModal();
    // Creates the window modeless: OnInitDialog runs; shown if the template says WS_VISIBLE.
    using CWnd::Create;
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();   // base: UpdateData(FALSE); TRUE focuses the first tab stop
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    BOOL DestroyWindow() override;

    // Dialog units of this dialog's font to pixels; valid once the window exists.
    void MapDialogRect(LPRECT lpRect) const;
    CSize GetBaseUnits() const;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();       // UpdateData(TRUE), then EndDialog(IDOK)
    virtual void OnCancel();   // EndDialog(IDCANCEL)

    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFromTemplate(CWnd* pOwner);

    std::unique_ptr<DialogState> m_state;
};

// UI thread: ends every modal loop running on this thread - the open message boxes with their
// safe answer (No, or OK), each running DoModal with IDCANCEL without calling its OnCancel - for
// an end that no box may hold up (a signal asking the program to end).
void EndModalLoops();
