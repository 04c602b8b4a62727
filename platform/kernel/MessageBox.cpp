// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/MessageBox.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

int PresentOnStderr(const char* text, UINT type)
{
    std::fprintf(stderr, "%s: %s\n", AfxGetAppName(), text != nullptr ? text : "");
    std::fflush(stderr);
    // The mask strips icon and default-button bits: MB_YESNO | MB_ICONWARNING is 0x34, which masks
    // to 0x4 and answers IDNO.
    return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
}

std::atomic<MessageBoxPresenter> g_presenter{&PresentOnStderr};

std::string ExecutableBaseName()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "tapvox";
    const std::string full(path, static_cast<std::size_t>(n));
    return full.substr(full.find_last_of('/') + 1);
}

struct AppName {
    std::mutex mutex;
    std::string name = ExecutableBaseName();   // guarded by mutex
};

AppName& TheAppName()
{
    // Allocated on first use and never destroyed, so code running during static destruction can
    // still use the name and its mutex.
    static AppName& appName = *new AppName;
    return appName;
}

}   // namespace

int AfxMessageBox(const char* lpszText, UINT nType)
{
    // The pointer is read once and called without a lock, so a replaced presenter may still be
    // running after SetMessageBoxPresenter returns.
    return g_presenter.load()(lpszText, nType);
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    // Null is never stored, which is why AfxMessageBox calls the pointer unchecked.
    return g_presenter.exchange(presenter != nullptr ? presenter : &PresentOnStderr);
}

const char* AfxGetAppName()
{
    AppName& app = TheAppName();
    std::lock_guard lock(app.mutex);
    return app.name.c_str();
}

void AfxSetAppName(const char* name)
{
    AppName& app = TheAppName();
    std::lock_guard lock(app.mutex);
    app.name = name != nullptr ? name : ExecutableBaseName();
}
