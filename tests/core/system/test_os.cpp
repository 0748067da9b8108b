/*
 * Exercises the record of the current error, the environment functions, the host name and the
 * choice of language. Many calls replace the error record even when they succeed, naming
 * themselves as caller with code 0, so a test has to read the record before it makes the next such
 * call. The environment tests change the real environment of the process and compare the results
 * with getenv directly, so a setter and a getter with the same mistake cannot agree with each
 * other.
 */
#include "core/containers/tq_hashmap.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using tq_test::LogCapture;

// An absolute path keeps the loader from searching its library directories, and the name reappears
// in the loader's message, where a test looks for it.
constexpr char const* kMissingLibrary = "/nonexistent/libquelt_missing_for_test.so";

// Leaves a pending loader error for the calling thread.
void provokeLoaderError()
{
    // A failed dlopen leaves a message that dlerror hands out once and then forgets. The tests
    // rely on this one-time reading.
    void* handle = dlopen(kMissingLibrary, RTLD_NOW);
    // A fatal assertion needs a function returning void, and it leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(handle, nullptr);
}

// Turns the text into a std::string, so that the comparisons go by content and a failure prints
// readable text.
std::string str(tq::String const& s)
{
    return s.buf();
}

} // namespace

// ---- Current error -----------------------------------------------------------------

TEST(OsCurrentError, SuccessfulGetEnvLeavesACleanRecordNamedAfterIt)
{
    ::setenv("QUELT_TEST_HOME", "/home/someone", 1);
    // A stale error from before the call: the code of 0 below shows that a successful getEnv does
    // not pick it up.
    errno = EINVAL;
    EXPECT_EQ(str(tq::os::getEnv("QUELT_TEST_HOME")), "/home/someone");
    tq::os::ErrorInfo const info = tq::os::currentError();
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(str(info.caller), "getEnv");
    EXPECT_EQ(str(info.message), "");
}

TEST(OsCurrentError, CaptureCombinesSystemAndLoaderErrors)
{
    std::string const systemText = std::strerror(ENOENT);

    // System error only.
    tq::os::clearCurrentError();
    // Set directly before the capture and after the clearing, since clearing resets errno and
    // other calls in between could change it.
    errno = ENOENT;
    tq::os::ErrorInfo stored = tq::os::captureCurrentError("probe");
    EXPECT_EQ(stored.code, ENOENT);
    EXPECT_EQ(str(stored.caller), "probe");
    EXPECT_EQ(str(stored.message), systemText);

    // Loader error only: code 0, the loader's text.
    tq::os::clearCurrentError();
    provokeLoaderError();
    // Must follow the failed dlopen, which may set errno itself; otherwise this would turn into
    // the combined case below.
    errno = 0;
    stored = tq::os::captureCurrentError("dlOpen");
    EXPECT_EQ(stored.code, 0);
    // Kept for the combined case, where the same failure has to produce the same text inside the
    // brackets.
    std::string const loaderText = str(stored.message);
    EXPECT_NE(loaderText.find(kMissingLibrary), std::string::npos) << loaderText;

    // Both: the system text, then the loader text in brackets.
    tq::os::clearCurrentError();
    provokeLoaderError();
    errno = ENOENT;
    stored = tq::os::captureCurrentError("both");
    EXPECT_EQ(stored.code, ENOENT);
    EXPECT_EQ(str(stored.message), systemText + " [" + loaderText + "]");

    // What the capture returns is what it stored.
    tq::os::ErrorInfo const current = tq::os::currentError();
    // Reading does not disturb the record: the whole and its three parts are fetched one after
    // another and still agree.
    EXPECT_EQ(current.code, stored.code);
    EXPECT_EQ(str(current.caller), "both");
    EXPECT_EQ(str(current.message), str(stored.message));
    EXPECT_EQ(str(tq::os::currentErrorMessage()), str(stored.message));
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "both");
    EXPECT_EQ(tq::os::currentErrorCode(), ENOENT);
}

TEST(OsCurrentError, ClearDropsRecordErrnoAndPendingLoaderError)
{
    // All three sources are filled first, namely the record, the loader's message and errno,
    // because clearing has to empty each of them.
    tq::os::setCurrentError(7, "earlier", "old");
    provokeLoaderError();
    errno = EBADF;
    tq::os::clearCurrentError();
    EXPECT_EQ(errno, 0);
    tq::os::ErrorInfo const cleared = tq::os::currentError();
    EXPECT_EQ(cleared.code, 0);
    EXPECT_TRUE(cleared.caller.isEmpty());
    EXPECT_TRUE(cleared.message.isEmpty());

    // The loader error is gone, so a later capture does not report it.
    tq::os::ErrorInfo const later = tq::os::captureCurrentError("later");
    EXPECT_TRUE(later.message.isEmpty()) << later.message.buf();
}

TEST(OsCurrentError, SetTrimsTheMessage)
{
    // Blanks, tabs and line ends go from both ends while inner spaces stay. The negative code is
    // stored as given.
    tq::os::setCurrentError(-3, "caller", "  \t text with spaces inside \r\n");
    EXPECT_EQ(tq::os::currentErrorCode(), -3);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "caller");
    EXPECT_EQ(str(tq::os::currentErrorMessage()), "text with spaces inside");
}

// ---- Environment -------------------------------------------------------------------

TEST(OsEnv, GetEnvOfEmptyNameLeavesTheRecordAlone)
{
    // An empty name returns before the record is touched, whereas a successful lookup would
    // replace the caller with "getEnv".
    tq::os::setCurrentError(42, "mine", "keep me");
    EXPECT_TRUE(tq::os::getEnv("").isEmpty());
    EXPECT_EQ(tq::os::currentErrorCode(), 42);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "mine");
}

TEST(OsEnv, SetEnvHonoursOverwrite)
{
    char const* name = "QUELT_TEST_SETENV";
    ::unsetenv(name);

    // Unset: set even without overwrite.
    EXPECT_EQ(tq::os::setEnv(name, "first", false), 0);
    EXPECT_STREQ(::getenv(name), "first");
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "setEnv");

    // A non-empty value stays without overwrite, and that is success.
    EXPECT_EQ(tq::os::setEnv(name, "second", false), 0);
    EXPECT_STREQ(::getenv(name), "first");
    EXPECT_EQ(tq::os::setEnv(name, "second", true), 0);
    EXPECT_STREQ(::getenv(name), "second");

    // An existing but empty value counts as unset.
    ::setenv(name, "", 1);
    EXPECT_EQ(tq::os::setEnv(name, "filled", false), 0);
    EXPECT_STREQ(::getenv(name), "filled");

    // An empty value removes, but only with overwrite.
    EXPECT_EQ(tq::os::setEnv(name, "", false), 0);
    EXPECT_STREQ(::getenv(name), "filled");
    EXPECT_EQ(tq::os::setEnv(name, "", true), 0);
    EXPECT_EQ(::getenv(name), nullptr);

    // An empty name is refused with -1 even when overwriting is allowed.
    EXPECT_EQ(tq::os::setEnv("", "x", true), -1);
}

TEST(OsEnv, SetEnvFailureIsRecorded)
{
    // The system refuses names holding "=".
    EXPECT_EQ(tq::os::setEnv("BAD=NAME", "x", true), -1);
    EXPECT_EQ(tq::os::currentErrorCode(), EINVAL);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "setEnv");
    EXPECT_EQ(str(tq::os::currentErrorMessage()), std::strerror(EINVAL));
}

TEST(OsEnv, PutEnvSplitsAtTheFirstEquals)
{
    LogCapture log;
    ::unsetenv("QUELT_TEST_PUT");

    // Only the first equals sign separates, so the value here is "b=c". Splitting at the last one
    // would set a variable with the wrong name.
    EXPECT_EQ(tq::os::putEnv("QUELT_TEST_PUT=b=c"), 0);
    EXPECT_STREQ(::getenv("QUELT_TEST_PUT"), "b=c");
    EXPECT_EQ(str(tq::os::getEnv("QUELT_TEST_PUT")), "b=c");

    // Nothing after the equals sign removes the variable, like setEnv with an empty value and
    // overwrite.
    EXPECT_EQ(tq::os::putEnv("QUELT_TEST_PUT="), 0);
    EXPECT_EQ(::getenv("QUELT_TEST_PUT"), nullptr);
    // Checked before the malformed inputs, to show that setting and removing log no message.
    EXPECT_EQ(log.count(), 0u);

    EXPECT_EQ(tq::os::putEnv("QUELT_TEST_PUT"), -1);
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Expected 'name=value' input for putEnv, got 'QUELT_TEST_PUT'."));
    // An equals sign in front leaves an empty name, which is as malformed as having no equals sign
    // at all.
    EXPECT_EQ(tq::os::putEnv("=x"), -1);
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Expected 'name=value' input for putEnv, got '=x'."));
}

TEST(OsEnv, UnsetEnvAndPath)
{
    ::setenv("QUELT_TEST_UNSET", "v", 1);
    EXPECT_EQ(tq::os::unsetEnv("QUELT_TEST_UNSET"), 0);
    EXPECT_EQ(::getenv("QUELT_TEST_UNSET"), nullptr);

    // Copied into a string because the pointer from getenv may no longer be valid once PATH is
    // changed.
    std::string const saved = ::getenv("PATH") ? ::getenv("PATH") : "";
    EXPECT_EQ(tq::os::setPath("/opt/quelt/bin:/usr/bin"), 0);
    EXPECT_EQ(str(tq::os::getPath()), "/opt/quelt/bin:/usr/bin");
    EXPECT_EQ(tq::os::setPath(""), 0);
    EXPECT_EQ(::getenv("PATH"), nullptr);
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(OsEnv, EnvListsEveryEntryAsNameEqualsValue)
{
    ::setenv("QUELT_TEST_LISTED", "a=b", 1);
    tq::StringVector const entries = tq::os::env();
    size_t expected = 0;
    for (char** e = environ; *e; ++e)
        ++expected;
    // The expected number is counted from environ after the call, with nothing changing the
    // environment in between.
    EXPECT_EQ(entries.size(), expected);
    EXPECT_TRUE(entries.contains("QUELT_TEST_LISTED=a=b"));
}

TEST(OsEnv, ConcurrentSettersAndGettersSeeTheirOwnValues)
{
    // Every access goes through the environment lock, so threads that only use
    // these functions never read an environment being reallocated.
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector never grows while they run, so the
    // counters need no lock.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            std::string const name = "QUELT_TEST_THREAD_" + std::to_string(t);
            for (int i = 0; i < 300; ++i) {
                std::string const value = std::to_string(i);
                tq::os::setEnv(name.c_str(), value.c_str(), true);
                // The comparison adds 0 or 1. Since every thread uses a name of its own, a
                // different value can only come from interference.
                mismatches[t] += str(tq::os::getEnv(name.c_str())) != value;
            }
            tq::os::unsetEnv(name.c_str());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// ---- Machine and language ----------------------------------------------------------

TEST(OsMachine, MachineNameIsTheHostName)
{
    // One byte more than the longest host name, for the terminating null.
    char expected[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(expected, sizeof expected), 0);
    EXPECT_EQ(str(tq::os::machineName()), expected);
    EXPECT_EQ(str(tq::os::currentErrorCaller()), "machineName");
    EXPECT_EQ(tq::os::currentErrorCode(), 0);
}

TEST(OsLocale, InterfaceLanguageIsEnglishWhateverTheLocale)
{
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(str(tq::os::currentLocale()), "en");
    ::setenv("LC_ALL", "es_ES.UTF-8", 1);
    // The variables have changed since the first call, but the answer stays the same.
    EXPECT_EQ(str(tq::os::currentLocale()), "en"); // computed once
}

TEST(OsLocale, LocalizedItemFallsBackToTheLocaleThenEnglish)
{
    tq::ds::HashMap<tq::String, tq::String> items;
    // The lookup goes from the requested language to English and then gives up with an empty text;
    // it never picks some other language, as the map with only German shows at the end.
    EXPECT_TRUE(tq::os::localizedItem(items, "fr").isEmpty());

    items.set("en", "Open");
    EXPECT_EQ(str(tq::os::localizedItem(items, "fr")), "Open");
    // An empty language code is no error and takes the same way to English.
    EXPECT_EQ(str(tq::os::localizedItem(items, "")), "Open");

    items.set("fr", "Ouvrir");
    items.set("de", "Öffnen");
    EXPECT_EQ(str(tq::os::localizedItem(items, "fr")), "Ouvrir");
    EXPECT_EQ(str(tq::os::localizedItem(items, "de")), "Öffnen");
    EXPECT_EQ(str(tq::os::localizedItem(items, "es")), "Open");

    tq::ds::HashMap<tq::String, tq::String> germanOnly;
    germanOnly.set("de", "Öffnen");
    EXPECT_TRUE(tq::os::localizedItem(germanOnly, "fr").isEmpty());
}
