/*
 * Parses a path text once, in the constructor of a reference-counted impl object, and answers the
 * later questions from the fields stored there. The constructor normalizes the text with the
 * static text rules at the end, optionally asks the file system for the canonical form and the
 * status, then splits the components into directory, stem and extension. The split comes last
 * because it depends on the type the status read found. Accessors of tq::Path read the shared
 * object and don't touch the disk, except whyNotFile() on an unresolved path and dirExists(),
 * which build a new resolved Path.
 */
#include "core/system/tq_path.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

namespace tq {

namespace impl {

// Complete when its constructor returns and never written afterwards, so a
// parsed path can be shared between threads.
class Path : public RefCounted {
public:
    Path(tq::String const& text, bool resolve);

    uint32_t type = 0; // 0 undetermined, 1 regular file, 2 directory, 3 anything else
    mode_t mode = 0;   // the status's file type, when read
    int statErrno = 0; // why the status could not be read
    bool resolve = false;
    tq::String input;
    tq::String normalized;
    tq::String canonical;
    // For a UNC path this list still begins with the server and the share.
    tq::StringVector components;
    tq::String root;
    // For a UNC path this holds just the part below the share; tq::Path::dir() puts server and
    // share in front.
    tq::String dir;
    tq::String file;
    // Stored without its dot; file likewise excludes both the dot and the extension.
    tq::String ext;
    bool isUnc = false;
    bool isRoot = false;
    bool hasRoot = false;
    tq::String server;
    tq::String share;
    bool statOK = false;
    int64_t size = 0;
    int64_t mtime = 0;
    int64_t ctime = 0;
    int64_t atime = 0;
    os::ErrorInfo error;

private:
    void readStatus();
    void splitNames();
};

namespace {

// The non-empty runs between "/" of a normalized text.
tq::StringVector splitComponents(tq::String const& text)
{
    tq::StringVector parts;
    char const* const bytes = text.buf();
    unsigned long const length = text.len();
    unsigned long start = 0;
    // Running one step past the last byte closes the final run, and testing i == length first
    // avoids examining a byte beyond the text. For "/a/bc" the empty run at 0 is skipped, "a" is
    // stored at i = 2 and "bc" at i = 5.
    for (unsigned long i = 0; i <= length; ++i) {
        if (i == length || bytes[i] == '/') {
            if (i > start)
                parts.push_back(tq::String(bytes + start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

Path::Path(tq::String const& text, bool resolveFlag) : resolve(resolveFlag)
{
    // Empty input leaves each field at its default and makes no system call, even when resolution
    // was asked for.
    if (text.isEmpty())
        return;

    input = text;
    // Must look at the original text: normalize() collapses the leading pair of separators that
    // marks a UNC path.
    isUnc = tq::Path::isUnc(text);
    normalized = tq::Path::normalize(text);
    isRoot = normalized.trim(true, true) == "/";
    hasRoot = tq::Path::hasRoot(normalized);
    root = tq::Path::root(normalized);

    // canonical() also records a current error, so the status read follows it and its outcome is
    // the record that remains.
    if (resolve) {
        canonical = tq::Path::canonical(normalized);
        readStatus();
    }

    components = splitComponents(normalized);
    splitNames();
}

void Path::readStatus()
{
    struct stat status = {};
    os::clearCurrentError();
    int const result = ::stat(normalized.buf(), &status);
    // Saved at once, because a later library call may overwrite errno.
    int const errorNumber = errno;
    // The record this capture stored, not whatever another thread may have
    // stored since.
    error = os::captureCurrentError(errorNumber, "Path");
    statOK = result == 0;
    if (!statOK) {
        statErrno = errorNumber;
        return;
    }

    mtime = static_cast<int64_t>(status.st_mtim.tv_sec);
    ctime = static_cast<int64_t>(status.st_ctim.tv_sec);
    atime = static_cast<int64_t>(status.st_atim.tv_sec);
    mode = status.st_mode;
    // Only a regular file is a file: a named pipe blocks whoever opens it
    // until a writer comes, and a device such as /dev/zero never ends.
    if (S_ISDIR(status.st_mode)) {
        type = 2;
    } else if (S_ISREG(status.st_mode)) {
        type = 1;
        size = static_cast<int64_t>(status.st_size);
    } else {
        type = 3;
    }
}

// Unresolved "/usr/lib/a.tar.gz" gives dir "/usr/lib", file "a.tar" and ext "gz". For
// "//srv/pub/docs/a.txt" server and share are taken off the front first, leaving dir "/docs", file
// "a" and ext "txt".
void Path::splitNames()
{
    // The stored vector stays as parsed; names are taken from a private copy.
    tq::StringVector rest = components.dup();
    if (rest.empty())
        return;

    if (isUnc && rest.size() >= 2) {
        server = rest.extract(0);
        share = rest.extract(0);
    }
    if (rest.empty())
        return;

    // A directory found by resolution keeps its last component as directory.
    if (type != 2) {
        // With type still 0 the last name counts as a file: unresolved "/opt/app.d" gives dir
        // "/opt", file "app" and ext "d", while a resolved directory keeps "/opt/app.d" as dir.
        file = rest.back();
        rest.pop_back();
    }

    // A leading dot marks the whole name as the stem, so ".bashrc" has no extension. Otherwise the
    // last dot divides the name, and "a." yields stem "a" with an empty extension.
    if (file.contains('.') && file[0] != '.') {
        int const dot = file.rfind('.');
        ext = file.substring(static_cast<unsigned long>(dot) + 1);
        file = file.left(static_cast<unsigned long>(dot));
    }

    if (!rest.empty())
        dir = tq::Path::normalize(rest.join("/"));
    if (normalized.startsWith("/"))
        dir = tq::String("/") + dir;
}

} // namespace impl

// ---- Construction --------------------------------------------------------------

Path::Path() : Path(String(), true) {}

Path::Path(String text, bool resolve) : RefersTo<IRefCounted>(new impl::Path(text, resolve)) {}

Path::~Path() = default;

// Each constructor stores a parse, so the accessors dereference the result without a null test. It
// is const because copies of a Path share the object.
impl::Path const* Path::path() const
{
    return impl<impl::Path>();
}

// ---- Accessors ------------------------------------------------------------------

uint32_t Path::type() const { return path()->type; }
String Path::input() const { return path()->input; }
String Path::normalized() const { return path()->normalized; }
String Path::canonical() const { return path()->canonical; }
String Path::root() const { return path()->root; }
String Path::server() const { return path()->server; }
String Path::share() const { return path()->share; }
StringVector Path::components() const { return path()->components; }

bool Path::isEmpty() const { return path()->input.isEmpty(); }
bool Path::isUnc() const { return path()->isUnc; }
bool Path::isRoot() const { return path()->isRoot; }
bool Path::hasRoot() const { return path()->hasRoot; }
bool Path::isAbs() const { return path()->normalized == path()->canonical; }
bool Path::isRel() const { return !isAbs(); }

String Path::toPosix() const { return path()->normalized.replace('\\', '/'); }
String Path::toWin32() const { return path()->normalized.replace('/', '\\'); }

String Path::dir() const
{
    impl::Path const* p = path();
    if (!p->isUnc)
        return p->dir;
    StringVector const parts{p->server, p->share, p->dir};
    // The leading "//" is added after normalize(), which would collapse it. Server "srv", share
    // "pub" and dir "/docs" join as "srv/pub//docs" and come out as "//srv/pub/docs".
    return String("//") + normalize(parts.join("/"));
}

String Path::file(bool withExt) const
{
    impl::Path const* p = path();
    if (!withExt || p->ext.isEmpty())
        return p->file;
    return p->file + "." + p->ext;
}

String Path::ext(bool dotted) const
{
    impl::Path const* p = path();
    if (!dotted || p->ext.isEmpty())
        return p->ext;
    return String(".") + p->ext;
}

bool Path::statOK() const { return path()->statOK; }
int64_t Path::size() const { return path()->size; }
int64_t Path::mtime() const { return path()->mtime; }
int64_t Path::ctime() const { return path()->ctime; }
int64_t Path::atime() const { return path()->atime; }

bool Path::isDir() const
{
    impl::Path const* p = path();
    if (p->resolve)
        return p->statOK && p->type == 2;
    return !p->dir.isEmpty() && p->file.isEmpty() && p->ext.isEmpty();
}

bool Path::isFile() const
{
    impl::Path const* p = path();
    if (p->resolve)
        return p->statOK && p->type == 1;
    return !p->file.isEmpty() && !p->ext.isEmpty();
}

bool Path::exists() const
{
    return statOK();
}

String Path::whyNotFile() const
{
    impl::Path const* p = path();
    // The temporary is built with resolve set, so this recursion goes one level deep.
    if (!p->resolve)
        return Path(p->input, true).whyNotFile();
    if (p->input.isEmpty())
        return String("no file is named");
    if (!p->statOK) {
        // ENOTDIR means that a name before the last is not a directory, so the path leads to
        // nothing, just as with ENOENT. Other failures, such as denied access, report the system's
        // text.
        if (p->statErrno == ENOENT || p->statErrno == ENOTDIR || p->statErrno == 0)
            return String("no such file");
        return String(std::generic_category().message(p->statErrno).c_str());
    }
    // stat follows links, so the mode describes the target and a link needs no case of its own.
    mode_t const mode = p->mode;
    if (S_ISREG(mode))
        return String();
    if (S_ISDIR(mode))
        return String("a folder, not a regular file");
    if (S_ISFIFO(mode))
        return String("a named pipe, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return String("a device, not a regular file");
    if (S_ISSOCK(mode))
        return String("a socket, not a regular file");
    return String("not a regular file");
}

bool Path::dirExists() const
{
    return Path(dir(), true).isDir();
}

os::ErrorInfo Path::info() const { return path()->error; }

// ---- Text rules -----------------------------------------------------------------

String Path::normalize(String text)
{
    // Backslashes are turned first so that mixed pairs collapse too: "a\/b" becomes "a//b", then
    // "a/b".
    return text.trim(true, true).replace('\\', '/').replace(String("//"), String("/"), true, false);
}

String Path::canonical(String text)
{
    if (text.isEmpty())
        return String();
    String const normal = normalize(text);
    // White space only: nothing to resolve, and no system call for it.
    if (normal.isEmpty())
        return String();

    os::clearCurrentError();
    // Given a null buffer, realpath allocates the result with malloc; it has to be released with
    // free on the success path, after the String is built from it.
    char* const resolved = ::realpath(normal.buf(), nullptr);
    int const errorNumber = errno;
    os::captureCurrentError(errorNumber, "canonical");
    if (!resolved)
        return String();
    String const result(resolved);
    std::free(resolved);
    return result;
}

bool Path::isUnc(String text)
{
    String const trimmed = text.trim(true, true);
    // The length test comes first and guards both index reads. Either separator counts, so "\\srv"
    // and "//srv" both qualify.
    return trimmed.len() >= 2 && impl::isSeparator(trimmed[0]) && impl::isSeparator(trimmed[1]);
}

bool Path::isRoot(String text)
{
    return text.trim(true, true) == "/";
}

bool Path::hasRoot(String text)
{
    // Looks for "/" alone, which is why the constructor passes the normalized text, where a
    // leading "\" has already been turned.
    return text.trim(true, true)[0] == '/';
}

String Path::root(String text)
{
    return hasRoot(text) ? String("/") : String();
}

bool Path::isRel(String text)
{
    String const trimmed = text.trim(true, true);
    return !trimmed.isEmpty() && trimmed[0] != '/';
}

bool Path::isAbs(String text)
{
    // Plain negation, so an empty or blank text counts as absolute here. Unlike the member
    // isAbs(), this looks at the text and not at a canonical form.
    return !isRel(text);
}

} // namespace tq
