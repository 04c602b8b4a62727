// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: runs the recorder window modally, then ends.
#include <string>

#include "platform/ui/App.h"

class CRecorderApp : public CWinApp {
public:
    CRecorderApp();

    // --help, --version and --list-sources print and end with 0 (a listing without a sound system:
    // 1); a usage error or a source that is not there prints on stderr and ends with 2; otherwise
    // the source is chosen, Qt's options are handed on and an optional file name is kept for the
    // window's file-name box.
    BOOL ParseCommandLine(int argc, char** argv, int* pExitCode) override;
    BOOL InitInstance() override;

    // The file name given on the command line; empty when none. UI thread only.
    bool m_bFileNameGiven = false;
    std::string m_strFileName;

    DECLARE_MESSAGE_MAP()
};

extern CRecorderApp theApp;
