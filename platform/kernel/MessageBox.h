#pragma once
// Message boxes. The kernel layer only routes them to a presenter: by default the text goes to
// stderr; the window layer installs a real dialog, tests install a recorder.
// Thread safety: AfxMessageBox may be called from any thread; the presenter decides where it shows.
#include "Types.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

using MessageBoxPresenter = int (*)(const char* text, UINT type);

int AfxMessageBox(const char* lpszText, UINT nType = MB_OK);

// Installs the presenter and returns the previous one; nullptr restores the stderr default.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The application's name: the executable's base name unless set otherwise. The text stays valid
// until the next AfxSetAppName.
const char* AfxGetAppName();
void AfxSetAppName(const char* name);
