#pragma once

// Command-line parser for host programs. An option has a short and a long name
// and is written -x, --long, /x or /long, with an optional value after a colon
// (-x:value); names match ignoring case. A value is never taken from the next
// argument and '=' has no meaning. Four options are always known: version,
// help, input and output (a bare second argument is the input path).
//
// The flags and the two paths are fixed by the constructor from those four
// options; options added later take part in every other query, so a host adds
// its own options first and calls ok() or report() after.

#include "core/tq_export.h"
#include "core/system/tq_path.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

namespace tq {

namespace impl {
class Args;
} // namespace impl

class TQ_API Args : public RefersTo<IRefCounted> {
public:
    // The program path first, as main() receives them.
    Args(int argc, char** argv);
    // Shares the list: it is trimmed in place, so the caller sees the
    // trimmed texts too.
    Args(StringVector args);
    ~Args() override;

    Args(Args const&) noexcept = default;
    Args& operator=(Args const&) noexcept = default;

    int argc() const;
    // argc() texts, no terminating null pointer (null when there are none);
    // valid while the parser lives.
    char const* const* argv() const;
    StringVector sArgs() const;
    // The arguments joined with " ", exactly as given (secret values included).
    String rawArguments() const;

    Path iPath() const;
    Path oPath() const;
    bool versionReqested() const;
    bool helpRequested() const;

    // Adds an option, or redefines the one with the same long or short name
    // in place (logging a warning). valueName is the placeholder shown in the
    // help ("path"), empty for an option without a value. A secret option's
    // values are masked wherever the parser itself prints arguments.
    void add(String shortForm, String longForm, String valueName, String help, bool secret = false);

    // Names may be short or long, in any case, with or without leading
    // dashes or slashes.
    bool have(String name) const;
    // The last non-empty value given for the option, trimmed; fallback when
    // there is none. For the input and output options: the path (even empty).
    String value(String name, String fallback) const;
    // Every non-empty value, in command-line order; for the input and output
    // options the path comes first.
    StringVector values(String name) const;

    // Arguments after the program path that look like options and match none.
    StringVector unknown() const;
    bool ok() const;
    // Logs the arguments and the unknown ones when there are any.
    void report() const;

    // "[-v|-h|-i|-o]": the short form of every option.
    String usage() const;
    // The help page. An empty notice stands for a default one with the year.
    String help(String name, String command, String version, String usageText, String example, String notice) const;

private:
    impl::Args* parser() const noexcept;
};

} // namespace tq
