#include "core/system/tq_path.h"

namespace tq {

namespace {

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

String Path::ext(String text, bool dotted)
{
    return Path(text, false).ext(dotted);
}

bool Path::isDir(String text, bool resolve)
{
    return Path(text, resolve).isDir();
}

bool Path::isFile(String text, bool resolve)
{
    return Path(text, resolve).isFile();
}

bool Path::exists(String text)
{
    return Path(text, true).exists();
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
