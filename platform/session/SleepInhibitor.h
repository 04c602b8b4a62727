// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the machine from suspending or going idle while held: through the desktop portal's
// Inhibit where a portal runs on the session bus, else through logind's on the system bus.
// Without either, holding does nothing and says nothing. A lock ends with the process, however it
// ends: logind's goes with its descriptor, the portal's with the process's bus connection.
//
// Thread safety: the UI thread only; the answers arrive through its event loop.
#include <memory>

class CSleepInhibitor {
public:
    CSleepInhibitor();
    ~CSleepInhibitor();   // releases a lock held or asked for
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // Asks for the lock unless it is held or asked for; reason is shown beside it.
    void Hold(const char* reason);
    // Drops the lock, or the lock still on its way once it arrives.
    void Release();

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
