// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes. The kernel layer only routes them to a presenter: by default the text goes to
// stderr; the window layer installs a real dialog, tests install a recorder.
// Thread safety: AfxMessageBox may be called from any thread; the presenter decides where it shows.
#include "Types.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows text with the buttons and icon of type; returns the button chosen. A presenter that
// cannot ask (the stderr default) answers a question with its safe answer, IDNO.
using MessageBoxPresenter = int (*)(const char* text, UINT type);

int AfxMessageBox(const char* lpszText, UINT nType = MB_OK);

// Installs the presenter and returns the previous one; nullptr restores the stderr default.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The application's name: the executable's base name unless set otherwise. The text stays valid
// until the next AfxSetAppName.
const char* AfxGetAppName();
void AfxSetAppName(const char* name);
