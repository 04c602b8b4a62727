// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Process.h"
#include "platform/ui/App.h"

// Runs the window layer and passes its exit code through EndOfMain.
int main(int argc, char** argv) { return EndOfMain(AfxWinMain(argc, argv)); }
