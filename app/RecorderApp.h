#pragma once
// The application object: runs the recorder window modally, then ends.
#include "platform/ui/App.h"

class CRecorderApp : public CWinApp {
public:
    CRecorderApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CRecorderApp theApp;
