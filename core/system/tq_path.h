#pragma once

// tq::Path: the parsed form of one file-system path text.
//
// Texts may use "/" and "\" as separators; every form produced here uses "/"
// (only toWin32() gives "\"). A drive prefix such as "C:" is an ordinary first
// component. A text starting with two separators is a UNC path whose first two
// components are the server and the share.
//
// Parsing is purely textual unless resolution is asked for; a resolving
// construction also computes the canonical form and reads the file-system
// status once. A Path never changes after construction: the status answers
// describe the moment of construction, so build a new Path for fresh ones.

#include "core/tq_export.h"
#include "core/system/tq_os.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

#include <cstdint>
#include <type_traits>

namespace tq {

namespace impl {
class Path;
} // namespace impl

class TQ_API Path : public RefersTo<IRefCounted> {
public:
    // The empty path (a resolving construction of "").
    Path();
    // resolve: also compute the canonical form and read the status (one stat,
    // at most one realpath); the current error then holds the status read's
    // outcome under the caller name "Path".
    Path(String text, bool resolve);
    ~Path() override;

    Path(Path const&) noexcept = default;
    Path& operator=(Path const&) noexcept = default;

    // ---- Parsed forms ------------------------------------------------------
    // 0 undetermined, 1 regular file, 2 directory, 3 something else that
    // exists (a named pipe, a device, a socket); resolution only.
    uint32_t type() const;
    String input() const;  // exactly as passed
    String normalized() const;
    String canonical() const; // "" unless resolved and resolvable
    String root() const;      // "/" or ""
    String server() const;    // UNC only
    String share() const;     // UNC only
    // The stored vector itself, shared by every copy of this path: callers that
    // need a changed list work on dup().
    StringVector components() const;

    bool isEmpty() const; // the input has no bytes (white space only is not empty)
    bool isUnc() const;
    bool isRoot() const;
    bool hasRoot() const;
    // normalized() == canonical(): an unresolved path is absolute only when
    // empty, a resolved one only when its text is already canonical.
    bool isAbs() const;
    bool isRel() const;

    String toPosix() const;
    String toWin32() const;

    // The directory; for a UNC path "//server/share" and the part below it.
    String dir() const;
    // The stem, or with withExt the stem and the dotted extension.
    String file(bool withExt) const;
    // The extension, or with dotted "." and the extension ("" when none).
    String ext(bool dotted) const;

    // ---- Status (resolving construction only) ------------------------------
    bool statOK() const;
    int64_t size() const; // bytes of a regular file; 0 for anything else or unread
    int64_t mtime() const; // seconds since 1970-01-01 00:00 UTC
    int64_t ctime() const;
    int64_t atime() const;
    // Resolved: what the status read found, links followed; isFile() holds
    // for a regular file only, never for a named pipe or a device, which a
    // reader would wait on for ever. Unresolved: guessed from the text (a
    // directory has no file name, a file has a stem and an extension).
    bool isDir() const;
    bool isFile() const;
    // Anything the status read found (a pipe or a device as well).
    bool exists() const;
    // Why the path cannot be read as a file, for a reader's message: empty
    // for a regular file, else "no such file", "a folder, not a regular
    // file", "a named pipe, not a regular file", "a device, not a regular
    // file", "a socket, not a regular file" or the system's reason. An
    // unresolved path reads the status for the answer.
    String whyNotFile() const;
    // Resolves dir() anew at every call.
    bool dirExists() const;
    // The current-error record this construction's status read left.
    os::ErrorInfo info() const;

    // ---- Text rules --------------------------------------------------------
    // Trims white space, turns "\" into "/" and collapses separator runs;
    // nothing else ("." and "..", a trailing "/" and letter case stay).
    static String normalize(String text);
    // Absolute, with "." "..", and links resolved; "" when it cannot be resolved.
    static String canonical(String text);
    static bool isUnc(String text);
    static bool isRoot(String text);
    static bool hasRoot(String text);
    static String root(String text);
    static bool isRel(String text);
    static bool isAbs(String text);

    // ---- Joining -----------------------------------------------------------
    // One normalized path with single "/" at the seams. Empty parts are
    // skipped, and a later part starting with "/" is appended, not restarted.
    static String join(StringVector parts);

    template <class... Parts>
        requires(std::is_constructible_v<String, Parts const&> && ...)
    static String join(Parts const&... parts)
    {
        StringVector vector;
        (vector.push_back(String(parts)), ...);
        return join(vector);
    }

    // ---- Extensions --------------------------------------------------------
    // The path without its last extension.
    String stripExt() const;
    static String stripExt(String text);
    // ASCII case ignored; a leading "." compares with the dotted extension.
    bool hasExt(String extension) const;
    // Replaces the last extension, or appends one when there is none.
    static String changeExt(String text, String extension);

    // ---- Shortcuts: parse, ask one question, drop the parse ----------------
    static String dir(String text, bool resolve);
    static String file(String text, bool resolve, bool withExt);
    static String ext(String text, bool dotted);
    static bool isDir(String text, bool resolve);
    static bool isFile(String text, bool resolve);
    static bool exists(String text);
    static String whyNotFile(String text);
    static int64_t size(String text);
    static int64_t mtime(String text);
    static int64_t ctime(String text);
    static int64_t atime(String text);

    // ---- Quoting -----------------------------------------------------------
    // Wraps the text in single quotes where it lacks them. Quotes inside are
    // not escaped: this is for display, not a shell argument.
    static String quote(String text, bool doQuote);
    // Drops every leading and trailing ' and ".
    static String unquote(String text);

private:
    impl::Path const* path() const;
};

} // namespace tq
