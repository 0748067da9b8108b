#include "core/system/tq_os.h"

#include "core/containers/tq_hashmap.h"
#include "core/system/tq_logging.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

extern char** environ;

namespace tq::os {

namespace {

// Function-local so that services called from other units' static
// initialisers never meet an unconstructed record or lock.
struct ErrorState {
    std::mutex mutex;
    ErrorInfo info;
};

ErrorState& errorState()
{
    static ErrorState s_state;
    return s_state;
}

// Held around every read or change of the environment made here. Where both
// are held, this lock is taken before the current-error lock.
std::mutex& envMutex()
{
    static std::mutex s_envMutex;
    return s_envMutex;
}

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer);
// overloads take whichever the C library declares.
[[maybe_unused]] char const* strerrorText(char* result, char const*) { return result; }
[[maybe_unused]] char const* strerrorText(int result, char const* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

String errorText(int errorNumber)
{
    if (errorNumber == 0)
        return String();
    char buffer[256] = {};
    return String(strerrorText(strerror_r(errorNumber, buffer, sizeof buffer), buffer));
}

StringVector const& languageIds()
{
    static StringVector const s_langIDs{String("en"), String("es"), String("fr"), String("de")};
    return s_langIDs;
}

// POSIX precedence for the language of messages.
String systemLocaleName()
{
    std::lock_guard<std::mutex> lock(envMutex());
    for (char const* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        char const* value = std::getenv(variable);
        if (value && *value)
            return String(value);
    }
    return String();
}

String asciiLower(String const& text)
{
    String lower;
    for (unsigned long i = 0; i < text.len(); ++i)
        lower += String::toLower(text[i]);
    return lower;
}

// The first supported code that the locale name contains; a name holding none
// stays as it is.
String languageCode(String const& localeName)
{
    String const lower = asciiLower(localeName);
    for (String const& id : languageIds())
        if (lower.contains(id))
            return id;
    return lower;
}

String computeLocale()
{
    String name = systemLocaleName();
    if (name.isEmpty())
        name = "en";
    // Whether the system's locale should choose the interface language is not
    // settled, and the interface texts exist in English first: until that is
    // decided every process speaks English, whatever the locale says.
    name = "en";
    return languageCode(name);
}

} // namespace

// ---- Current error ---------------------------------------------------------

ErrorInfo currentError()
{
    ErrorState& state = errorState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.info;
}

long long currentErrorCode()
{
    return currentError().code;
}

String currentErrorMessage()
{
    return currentError().message;
}

String currentErrorCaller()
{
    return currentError().caller;
}

void setCurrentError(long long code, String caller, String message)
{
    ErrorInfo info;
    info.code = code;
    info.caller = caller;
    info.message = message.trim(true, true);
    ErrorState& state = errorState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.info = info;
}

ErrorInfo captureCurrentError(String caller)
{
    // errno as the caller left it; building the caller's name may have touched
    // it, which is why the services of this library save it themselves.
    return captureCurrentError(errno, caller);
}

ErrorInfo captureCurrentError(int errorNumber, String caller)
{
    String text = errorText(errorNumber);
    // dlerror's text lives in a per-thread buffer and reading it clears it.
    if (char const* loaderError = dlerror(); loaderError && *loaderError) {
        String const loader(loaderError);
        text = text.isEmpty() ? loader : text + " [" + loader + "]";
    }

    ErrorInfo info;
    info.code = errorNumber;
    info.caller = caller;
    info.message = text.trim(true, true);

    ErrorState& state = errorState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.info = info;
    return info;
}

void clearCurrentError()
{
    ErrorInfo const cleared;
    {
        ErrorState& state = errorState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.info = cleared;
    }
    dlerror();
    // Last, so that nothing above can leave a stale number behind.
    errno = 0;
}

// ---- Environment -----------------------------------------------------------

StringVector env()
{
    StringVector entries;
    std::lock_guard<std::mutex> lock(envMutex());
    for (char** entry = environ; entry && *entry; ++entry)
        entries.push_back(String(*entry));
    return entries;
}

String getEnv(String name)
{
    if (name.isEmpty())
        return String();
    std::lock_guard<std::mutex> lock(envMutex());
    clearCurrentError();
    char const* value = std::getenv(name.buf());
    int const errorNumber = errno;
    String const result(value);
    captureCurrentError(errorNumber, "getEnv");
    return result;
}

int setEnv(String name, String value, bool overwrite)
{
    if (name.isEmpty())
        return -1;
    // The environment lock is not held across this read and the change below.
    if (!getEnv(name).isEmpty() && !overwrite)
        return 0;

    std::lock_guard<std::mutex> lock(envMutex());
    clearCurrentError();
    int const result = value.isEmpty() ? ::unsetenv(name.buf()) : ::setenv(name.buf(), value.buf(), 1);
    int const errorNumber = errno;
    captureCurrentError(errorNumber, "setEnv");
    return result == 0 ? 0 : -1;
}

int putEnv(String assignment)
{
    int const equals = assignment.find('=');
    if (equals <= 0) {
        logError("Expected 'name=value' input for putEnv, got '%s'.", assignment.buf());
        return -1;
    }
    String const name = assignment.left(static_cast<unsigned long>(equals));
    String const value = assignment.substring(static_cast<unsigned long>(equals) + 1);
    return value.isEmpty() ? unsetEnv(name) : setEnv(name, value, true);
}

int unsetEnv(String name)
{
    return setEnv(name, String(), true);
}

String getPath()
{
    return getEnv("PATH");
}

int setPath(String value)
{
    return setEnv("PATH", value, true);
}

// ---- Machine and language --------------------------------------------------

String machineName()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    clearCurrentError();
    int const result = ::gethostname(buffer, sizeof buffer);
    int const errorNumber = errno;
    captureCurrentError(errorNumber, "machineName");
    if (result != 0)
        return String();
    // A name cut to the buffer need not be terminated.
    buffer[HOST_NAME_MAX] = '\0';
    return String(buffer);
}

String currentLocale()
{
    // Magic static: concurrent first calls wait for the one computation.
    static String const s_locale = computeLocale();
    return s_locale;
}

namespace {

template <class Map>
String firstLocalized(Map const& items, String const& lang)
{
    for (String const& key : {lang, currentLocale(), String("en")})
        if (items.findNode(key))
            return items.at(key);
    return String();
}

} // namespace

String localizedItem(ds::HashMap<String, String> const& items, String lang)
{
    return firstLocalized(items, lang);
}

String localizedItem(LanguageTexts const& items, String lang)
{
    return firstLocalized(items, lang);
}

} // namespace tq::os
