#include "core/system/tq_path.h"

#include "core/system/tq_os.h"

#include <cerrno>
#include <sys/stat.h>

namespace tq {

namespace {

// What a resolved Path of the text reports, from the one status call it
// makes, without the canonical form and the components it would build
// besides: the questions below are asked before every file is opened.
enum class Found { nothing, file, dir, other };

Found resolvedKind(String const& text)
{
    if (text.isEmpty())
        return Found::nothing;
    String const normal = Path::normalize(text);
    struct stat status = {};
    os::clearCurrentError();
    int const result = ::stat(normal.buf(), &status);
    int const errorNumber = errno;
    os::captureCurrentError(errorNumber, "Path");
    if (result != 0)
        return Found::nothing;
    if (S_ISDIR(status.st_mode))
        return Found::dir;
    return S_ISREG(status.st_mode) ? Found::file : Found::other;
}

String const& separators()
{
    static String const s_separators("/\\");
    return s_separators;
}

} // namespace

// ---- Joining --------------------------------------------------------------------

String Path::join(StringVector parts)
{
    String result;
    for (String const& part : parts) {
        if (result.isEmpty()) {
            // Leading empty parts vanish; the first real part keeps its root.
            result = normalize(part);
            continue;
        }
        String const normalPart = normalize(part);
        if (normalPart.isEmpty())
            continue;
        result = normalize(result).trimCharsEnd(separators()) + "/" + normalPart.trimCharsStart(separators());
    }
    return normalize(result);
}

// ---- Extensions -----------------------------------------------------------------

String Path::stripExt() const
{
    return join(dir(), file(false));
}

String Path::stripExt(String text)
{
    return Path(text, false).stripExt();
}

bool Path::hasExt(String extension) const
{
    String const wanted = extension.trim(true, true);
    String const own = wanted.startsWith(".") ? ext(true) : ext(false);
    return own.compareNoCase(wanted) == 0;
}

String Path::changeExt(String text, String extension)
{
    if (!extension.startsWith("."))
        extension = String(".") + extension;
    if (text.isEmpty())
        return extension;
    return normalize(join(dir(text, false), file(text, false, false))) + extension;
}

// ---- Shortcuts ------------------------------------------------------------------

String Path::dir(String text, bool resolve)
{
    return Path(text, resolve).dir();
}

String Path::file(String text, bool resolve, bool withExt)
{
    return Path(text, resolve).file(withExt);
}

// The name a parse would take the extension from, found in the text itself:
// the file readers ask this of every path they are given, and a parse makes a
// text of every component. Gives the same as Path(text, false).ext(dotted).
String Path::ext(String text, bool dotted)
{
    String const trimmed = text.trim(true, true);
    char const* const t = trimmed.buf();
    unsigned long const n = trimmed.len();
    auto const separator = [](char c) { return c == '/' || c == '\\'; };

    unsigned long end = n;
    while (end > 0 && separator(t[end - 1]))
        --end;
    unsigned long start = end;
    while (start > 0 && !separator(t[start - 1]))
        --start;
    if (start == end)
        return String();
    // The first two names of a UNC text are its server and share, not a file.
    if (isUnc(trimmed)) {
        unsigned long names = 0;
        for (unsigned long i = 0; i < n && names < 3; ++i) {
            if (!separator(t[i]) && (i == 0 || separator(t[i - 1])))
                ++names;
        }
        if (names == 2)
            return String();
    }
    // A name that starts with a dot has no extension.
    if (t[start] == '.')
        return String();
    for (unsigned long dot = end; dot > start; --dot) {
        if (t[dot - 1] != '.')
            continue;
        String const bare = trimmed.substring(dot, end - dot);
        return dotted && !bare.isEmpty() ? String(".") + bare : bare;
    }
    return String();
}

bool Path::isDir(String text, bool resolve)
{
    return resolve ? resolvedKind(text) == Found::dir : Path(text, false).isDir();
}

bool Path::isFile(String text, bool resolve)
{
    return resolve ? resolvedKind(text) == Found::file : Path(text, false).isFile();
}

bool Path::exists(String text)
{
    return resolvedKind(text) != Found::nothing;
}

String Path::whyNotFile(String text)
{
    return Path(text, true).whyNotFile();
}

int64_t Path::size(String text)
{
    return Path(text, true).size();
}

int64_t Path::mtime(String text)
{
    return Path(text, true).mtime();
}

int64_t Path::ctime(String text)
{
    return Path(text, true).ctime();
}

int64_t Path::atime(String text)
{
    return Path(text, true).atime();
}

// ---- Quoting --------------------------------------------------------------------

String Path::quote(String text, bool doQuote)
{
    if (!doQuote)
        return text;
    String quoted = text;
    if (!text.startsWith("'"))
        quoted = String("'") + quoted;
    if (!text.endsWith("'"))
        quoted += "'";
    return quoted;
}

String Path::unquote(String text)
{
    return text.trimChars(String("'\""), String("'\""));
}

} // namespace tq
