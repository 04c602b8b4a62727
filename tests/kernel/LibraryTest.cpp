// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using ProbeFn = int (*)();

// Each copy of the probe library reports its own number, which tells where it was loaded from: 1
// beside the executable, 2 the decoy in the current directory, 5 the install directory. A library
// without the entry gives -1.
int OriginOf(HMODULE module)
{
    FARPROC proc = GetProcAddress(module, "ProbeOrigin");
    return proc != nullptr ? reinterpret_cast<ProbeFn>(proc)() : -1;
}

// Runs each case from the directory that holds the decoy copies, so that a search that looked in
// the current directory would find them.
class LibrarySearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current directory belongs to the whole process, so it is remembered here and
        // restored in TearDown.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(KERNEL_TEST_CWD_LIBS);
    }
    void TearDown() override { std::filesystem::current_path(m_previous); }

    std::filesystem::path m_previous;
};

}   // namespace

TEST_F(LibrarySearch, ExecutableDirectoryComesBeforeTheCurrentOne)
{
    // Without the decoy the test would pass and prove nothing. The .dll name asked for below
    // stands for this same file name.
    ASSERT_TRUE(std::filesystem::exists("libkernel_probe.so")) << "decoy missing";
    HMODULE module = LoadLibraryA("kernel_probe.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(OriginOf(module), 1) << "loaded the copy in the current directory";
    EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LibrarySearch, CurrentDirectoryIsNeverSearched)
{
    ASSERT_TRUE(std::filesystem::exists("libkernel_cwd_only.so")) << "decoy missing";
    // Three spellings of the same file: the .dll name, the .so name and an explicit relative path.
    // None may reach it.
    EXPECT_EQ(LoadLibraryA("kernel_cwd_only.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("libkernel_cwd_only.so"), nullptr);
    EXPECT_EQ(LoadLibraryA("./libkernel_cwd_only.so"), nullptr);
}

TEST_F(LibrarySearch, InstallDirectoryComesAfterTheExecutableDirectory)
{
    HMODULE installed = LoadLibraryA("kernel_installed_only.dll");
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(OriginOf(installed), 5);
    EXPECT_TRUE(FreeLibrary(installed));
}

TEST_F(LibrarySearch, SystemPathAndAbsolutePathsAreSearched)
{
    // A name that is already a shared object's, version included, is found on the system's library
    // path.
    HMODULE libm = LoadLibraryA("libm.so.6");
    ASSERT_NE(libm, nullptr);
    EXPECT_NE(GetProcAddress(libm, "cos"), nullptr);
    EXPECT_TRUE(FreeLibrary(libm));

    // The full path reaches the very decoy that the search by name passes over, hence origin 2.
    HMODULE byPath = LoadLibraryA(KERNEL_TEST_CWD_LIBS "/libkernel_probe.so");
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(OriginOf(byPath), 2);
    EXPECT_TRUE(FreeLibrary(byPath));
}

TEST(Library, MissingLibraryAndNullArgumentsFail)
{
    EXPECT_EQ(LoadLibraryA("no_such_library_here.dll"), nullptr);
    // A null name must be refused here, since dlopen would answer it with a handle to the main
    // program.
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(LibrarySearch, DescriptionNamesTheFileAndEveryPlaceTried)
{
    // The link gives the executable's own location, whatever the current directory, which the
    // fixture has changed.
    const std::filesystem::path exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const LibrarySearchPath search = GetLibrarySearch("kernel_installed_only.dll");
    EXPECT_EQ(search.file, "libkernel_installed_only.so");
    ASSERT_EQ(search.directories.size(), 2u);
    EXPECT_EQ(search.directories[0], exeDir.string());
    // The second place is the install's, written without "..": where the loader found the copy.
    EXPECT_EQ(search.directories[1].find(".."), std::string::npos) << search.directories[1];
    EXPECT_TRUE(std::filesystem::exists(search.directories[1] + "/" + search.file))
        << search.directories[1];

    // The text is built for a library that need not exist. It lists the same two directories as
    // the search above, because they do not depend on the library's name.
    EXPECT_EQ(DescribeLibrarySearch("lame_enc.dll"),
              "liblame_enc.so (looked for in " + search.directories[0] + ", " +
                  search.directories[1] + " and on the system's library path)");
}
