#pragma once

// Switches the process to a locale whose decimal separator is a comma for the
// length of a scope, to show that number texts and parsers ignore the locale.
// When no such locale is installed it is compiled into a private directory
// (the `locales` package ships the sources); when that fails too, active() is
// false and the caller skips.

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace tq::test {

class ScopedCommaLocale {
public:
    ScopedCommaLocale()
    {
        char const* current = std::setlocale(LC_ALL, nullptr);
        m_saved = current ? current : "C";
        m_active = trySet() || (generate() && trySet());
    }

    ~ScopedCommaLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }

    ScopedCommaLocale(ScopedCommaLocale const&) = delete;
    ScopedCommaLocale& operator=(ScopedCommaLocale const&) = delete;

    bool active() const { return m_active; }

private:
    static constexpr char const* kName = "de_DE.UTF-8";

    static bool trySet()
    {
        if (!std::setlocale(LC_ALL, kName))
            return false;
        std::lconv const* conv = std::localeconv();
        return conv && std::strcmp(conv->decimal_point, ",") == 0;
    }

    static bool generate()
    {
        struct stat st {};
        if (stat("/usr/share/i18n/locales/de_DE", &st) != 0)
            return false;
        char const* tmp = std::getenv("QUELT_TEST_TMP");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/locales";
        std::string const cmd = "mkdir -p '" + dir + "' && localedef -c -i de_DE -f UTF-8 '" + dir + "/" + kName +
                                "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return false;
        setenv("LOCPATH", dir.c_str(), 1);
        return true;
    }

    std::string m_saved;
    bool m_active = false;
};

} // namespace tq::test
