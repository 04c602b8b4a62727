// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Process.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

void ExitProcess(UINT uExitCode)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(static_cast<int>(uExitCode));
}
