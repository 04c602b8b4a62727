// SPDX-License-Identifier: GPL-3.0-or-later
// Disk space, run-time classes, message boxes and process exit.
#include "platform/kernel/Disk.h"
#include "platform/kernel/MessageBox.h"
#include "platform/kernel/Object.h"
#include "platform/kernel/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/statvfs.h>

// Checks the kernel layer against what the system or the test itself can tell independently: disk
// sizes against statvfs, class relations against a small made-up hierarchy, and exit codes from a
// child process. The message box tests swap process-wide state, the presenter and the application
// name, and put a value back before they rely on the default.
TEST(Disk, FreeSpaceOfRootMatchesStatvfs)
{
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("/", &available, &total, &free));
    struct statvfs fs {};
    ASSERT_EQ(statvfs("/", &fs), 0);
    // f_blocks counts units of f_frsize bytes, so 1000 blocks of 4096 make 4096000. Widening to 64
    // bits first keeps the product from overflowing.
    EXPECT_EQ(total.QuadPart, std::uint64_t{fs.f_blocks} * fs.f_frsize);
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    // A null directory is accepted, and so are null pointers for the sizes the caller does not
    // want.
    EXPECT_TRUE(GetDiskFreeSpaceExA(nullptr, &available, nullptr, nullptr));
}

TEST(Disk, MissingDirectoryFails)
{
    ULARGE_INTEGER available{};
    available.QuadPart = 12345;
    // Cleared first, so that ENOENT below can only come from this call.
    errno = 0;
    EXPECT_FALSE(GetDiskFreeSpaceExA("/no/such/directory/here", &available, nullptr, nullptr));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(available.QuadPart, 12345u) << "a failure must not report a size";
}

namespace {
class CAnimal : public CObject {
    DECLARE_DYNAMIC(CAnimal)
};
class CDog : public CAnimal {
    DECLARE_DYNAMIC(CDog)
};
class CStone : public CObject {
    DECLARE_DYNAMIC(CStone)
};
IMPLEMENT_DYNAMIC(CAnimal, CObject)
IMPLEMENT_DYNAMIC(CDog, CAnimal)
IMPLEMENT_DYNAMIC(CStone, CObject)
}   // namespace

TEST(Object, IsKindOfFollowsTheBaseChain)
{
    CDog dog;
    // Seen through the base type, the answers must come from the object's own class, not from the
    // static type.
    const CObject& asObject = dog;
    EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CDog)));
    EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CAnimal)));
    EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(asObject.IsKindOf(RUNTIME_CLASS(CStone)));
    EXPECT_FALSE(asObject.IsKindOf(nullptr));
    CAnimal animal;
    EXPECT_FALSE(animal.IsKindOf(RUNTIME_CLASS(CDog)));
    CStone stone;
    EXPECT_FALSE(stone.IsKindOf(RUNTIME_CLASS(CAnimal)));
    EXPECT_STREQ(asObject.GetRuntimeClass()->m_lpszClassName, "CDog");
}

namespace {
// The presenter is a plain function pointer and can capture nothing, so Record leaves what it saw
// in these globals.
std::string g_shown;
UINT g_shownType = 0;
int Record(const char* text, UINT type)
{
    g_shown = text;
    g_shownType = type;
    return IDOK;
}
}   // namespace

TEST(MessageBox, PresenterSeesTextAndTypeAndDefaultWritesToStderr)
{
    MessageBoxPresenter previous = SetMessageBoxPresenter(Record);
    EXPECT_EQ(AfxMessageBox("line one\n\nline two", MB_ICONERROR), IDOK);
    EXPECT_EQ(g_shown, "line one\n\nline two");
    EXPECT_EQ(g_shownType, MB_ICONERROR);
    EXPECT_EQ(SetMessageBoxPresenter(previous), &Record);

    // A null presenter selects the default, which writes the application name, a colon and the
    // text to stderr.
    SetMessageBoxPresenter(nullptr);
    testing::internal::CaptureStderr();
    AfxMessageBox("to stderr");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(AfxGetAppName()) + ": to stderr\n");
}

TEST(MessageBox, AppNameIsTheExecutableBaseName)
{
    EXPECT_STREQ(AfxGetAppName(), "kernel_tests");
    AfxSetAppName("Other");
    EXPECT_STREQ(AfxGetAppName(), "Other");
    // Null drops the name set above, and the executable's name shows again.
    AfxSetAppName(nullptr);
    EXPECT_STREQ(AfxGetAppName(), "kernel_tests");
}

TEST(ProcessDeathTest, ExitProcessFlushesAndEndsWithTheCode)
{
    // The block runs in a child process, so ExitProcess ends only that child; the pattern is
    // matched against the child's stderr.
    EXPECT_EXIT(
        {
            std::fputs("buffered text", stderr);
            std::printf("pending");
            ExitProcess(3);
        },
        testing::ExitedWithCode(3), "buffered text");
}
