/*
 * Checks loading a shared library by bare name from a list of search folders, looking up symbols
 * in it and closing it again. Results are judged by the return value and by the current error
 * record, which dlOpen, dlSym and dlClose fill with their own name even on success. The record
 * must therefore be read before the next of these calls replaces it. Closing nothing and opening
 * the empty name are the cases that leave it alone.
 */
#include "core/system/tq_dl.h"

#include "core/system/tq_os.h"
#include "sys_test_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

using tq::systest::putFile;
using tq_test::TempDir;
using tq::systest::str;
namespace stdfs = std::filesystem;

// The build must define the macro as the path of the test module. It is split into folder and file
// name because the loader consults search folders only for a name without a slash; the two
// constants below need this one initialized first.
std::string const kModule = QUELT_TEST_MODULE;
std::string const kModuleDir = stdfs::path(kModule).parent_path().string();
std::string const kModuleName = stdfs::path(kModule).filename().string();

tq::StringVector list(std::initializer_list<std::string> items)
{
    tq::StringVector out;
    for (std::string const& item : items)
        out.push_back(tq::String(item.c_str()));
    return out;
}

using AnswerFunction = int (*)();

TEST(Dl, LoadsFromASearchDirectoryAndFindsTheSymbol)
{
    // Taken before the load, so that any change made to the path for the search must be undone
    // when dlOpen returns.
    std::string const pathBefore = str(tq::os::getPath());
    void* handle = tq::os::dlOpen(kModuleName.c_str(), list({kModuleDir}));
    ASSERT_NE(handle, nullptr) << str(tq::os::currentErrorMessage());
    tq::os::ErrorInfo const info = tq::os::currentError();
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(str(info.caller), "dlOpen");
    EXPECT_EQ(str(info.message), "");
    EXPECT_EQ(str(tq::os::getPath()), pathBefore);

    auto answer = reinterpret_cast<AnswerFunction>(tq::os::dlSym("quelt_test_module_answer", handle));
    ASSERT_NE(answer, nullptr);
    // Calling the function shows that the address is the module's own and usable, not merely
    // non-null.
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "dlSym");
    // Loaded with global symbols: a whole-process search finds it too.
    EXPECT_EQ(tq::os::dlSym("quelt_test_module_answer", nullptr), reinterpret_cast<void*>(answer));

    EXPECT_TRUE(tq::os::dlClose(handle));
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "dlClose");
}

TEST(Dl, FileEntryStandsForItsFolder)
{
    void* handle = tq::os::dlOpen(kModuleName.c_str(), list({kModule}));
    ASSERT_NE(handle, nullptr) << str(tq::os::currentErrorMessage());
    tq::os::dlClose(handle);
}

TEST(Dl, MissingSearchFoldersAreNamedInTheMessage)
{
    void* handle = tq::os::dlOpen(kModuleName.c_str(), list({"/no/such/a", kModuleDir}));
    ASSERT_NE(handle, nullptr);
    // A load can succeed and still leave a message, so only the handle tells success from failure.
    EXPECT_EQ(str(tq::os::currentErrorMessage()), "dlOpen search dirs not found: /no/such/a");
    tq::os::dlClose(handle);

    handle = tq::os::dlOpen(kModuleName.c_str(), list({"/no/such/a", kModuleDir, "rel/b"}));
    ASSERT_NE(handle, nullptr);
    // Missing folders are joined by commas in list order; the existing one between them is left
    // out.
    EXPECT_EQ(str(tq::os::currentErrorMessage()), "dlOpen search dirs not found: /no/such/a,rel/b");
    tq::os::dlClose(handle);
}

TEST(Dl, MissingLibraryFailsWithTheLoadersReason)
{
    void* handle = tq::os::dlOpen("libquelt-no-such-library.so", list({kModuleDir, "/no/such/a"}));
    EXPECT_EQ(handle, nullptr);
    std::string const message = str(tq::os::currentErrorMessage());
    EXPECT_NE(message.find("libquelt-no-such-library.so"), std::string::npos) << message;
    // The leading space shows that the folder note follows other text instead of replacing the
    // loader's reason.
    EXPECT_NE(message.find(" dlOpen search dirs not found: /no/such/a"), std::string::npos) << message;
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "dlOpen");
}

// A file of that name in a search folder that is no library: its reason is
// kept, not the later "not found" of the system's own search.
TEST(Dl, BrokenLibraryInASearchFolderIsReported)
{
    TempDir scratch{"dl"};
    ASSERT_TRUE(scratch.ok());
    putFile(scratch / "libquelt-broken.so", "not a shared object");
    EXPECT_EQ(tq::os::dlOpen("libquelt-broken.so", list({scratch.path()})), nullptr);
    std::string const message = str(tq::os::currentErrorMessage());
    // The full path can only come from the attempt inside the scratch folder; a search by bare
    // name would not mention it.
    EXPECT_NE(message.find(scratch / "libquelt-broken.so"), std::string::npos) << message;
}

TEST(Dl, EmptyNameIsTheProgramItselfAndTouchesNothing)
{
    // A marker in the error record reveals any write: had dlOpen recorded its success or the
    // missing folder, the caller and message would differ.
    tq::os::setCurrentError(5, "marker", "left alone");
    void* self = tq::os::dlOpen("", list({"/no/such/a"}));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "marker");
    EXPECT_EQ(str(tq::os::currentErrorMessage()), "left alone");
    // The program's own handle searches the program and what it loaded.
    EXPECT_NE(tq::os::dlSym("malloc", self), nullptr);
    EXPECT_TRUE(tq::os::dlClose(self));
}

TEST(Dl, CloseOfNothingAndLookupOfNothing)
{
    tq::os::setCurrentError(5, "marker", "left alone");
    EXPECT_TRUE(tq::os::dlClose(nullptr));
    // RTLD_DEFAULT is a pseudo-handle that no dlopen call returned, so there is nothing to
    // release. In glibc it equals the null pointer.
    EXPECT_TRUE(tq::os::dlClose(RTLD_DEFAULT));
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "marker");

    EXPECT_EQ(tq::os::dlSym("quelt_no_such_symbol_anywhere", nullptr), nullptr);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "dlSym");
    EXPECT_NE(str(tq::os::currentErrorMessage()), "");
    EXPECT_NE(tq::os::dlSym("malloc", nullptr), nullptr);
}

} // namespace
