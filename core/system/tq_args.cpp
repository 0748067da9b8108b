/*
 * Parses a command line into options of the form "-x:value" and answers queries about them. The
 * public Args is a thin handle that forwards to impl::Args, which holds the trimmed arguments and
 * a table of option rows. Construction stores the arguments, registers the built-in options, then
 * resolves the two paths and the version and help flags once. The other queries scan the stored
 * arguments against the table at call time, so they recognise options added after construction,
 * while the paths and flags keep what construction found.
 */
#include "core/system/tq_args.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_time.h"
#include "core/containers/tq_vector.h"

namespace tq {

namespace impl {

class Args : public RefCounted {
public:
    // One row of the option table. The names are kept as registered for lookup and help text;
    // arguments are matched against the forms built from them.
    struct Arg {
        tq::String shortForm;
        tq::String longForm;
        tq::String help;
        tq::String valueName;
        // "-x", "--long", "/x", "/long" (names lower-cased), and "/?" for help.
        tq::StringVector forms;
        // Makes printable() mask the option's value; parsing and value() treat the option like any
        // other.
        bool secret = false;
    };

    Args() = default;
    // Not copyable: argv points into argvStore, whose entries point into the strings of sArgs, so
    // a member-by-member copy would still refer to the original's storage.
    Args(Args const&) = delete;
    Args& operator=(Args const&) = delete;
    ~Args() override = default;

    void init();
    void postProcess();
    void add(tq::String const& shortForm, tq::String const& longForm, tq::String const& valueName,
             tq::String const& help, bool secret);

    static bool isArg(tq::String const& argument);
    static tq::String extractArg(tq::String const& argument);
    static tq::String extractValue(tq::String const& argument);
    int find(tq::String const& name) const;
    bool matches(tq::String const& name, tq::String const& argument) const;
    // Some row accepts the argument's option text.
    bool known(tq::String const& argument) const;
    // The argument as the parser may print it: a secret option's value masked.
    tq::String printable(tq::String const& argument) const;

    bool have(tq::String const& name) const;
    tq::String value(tq::String const& name, tq::String const& fallback) const;
    tq::StringVector values(tq::String const& name) const;
    tq::StringVector unknown() const;
    void report() const;
    tq::String usage() const;
    tq::String help(tq::String const& name, tq::String const& command, tq::String const& version,
                    tq::String usageText, tq::String const& example, tq::String const& notice) const;

    int argc = 0;
    // Holds argc entries, with no null entry appended after the last. Valid only while argvStore
    // and the strings in sArgs stay unchanged.
    char const* const* argv = nullptr;
    tq::StringVector sArgs;
    ds::Vector<char const*> argvStore;
    tq::String iPath;
    tq::String oPath;
    bool versionRequested = false;
    bool helpRequested = false;
    ds::Vector<Arg> rows;
};

// Empties the table before registering the built-ins, so it has to run before postProcess(), which
// looks them up by name, and before the caller's own add() calls.
void Args::init()
{
    iPath = tq::String();
    oPath = tq::String();
    versionRequested = false;
    helpRequested = false;
    rows.clear();
    add("v", "version", "", "Print application version to the console.", false);
    add("h", "help", "", "Print this help text.", false);
    add("i", "input", "path", "Input file path.", false);
    add("o", "output", "path", "Output file path.", false);
}

void Args::add(tq::String const& shortForm, tq::String const& longForm, tq::String const& valueName,
               tq::String const& help, bool secret)
{
    Arg* row = nullptr;
    // The first row sharing either name is taken over whole, not merged. Adding "o"/"overwrite"
    // finds the built-in "o"/"output" row by its short form and replaces it; "--output" is then no
    // longer a known option, though oPath keeps its value.
    for (Arg& existing : rows) {
        if (existing.longForm == longForm) {
            logWarning("Redefining arg with long form: '%s'", longForm.buf());
            row = &existing;
            break;
        }
        if (existing.shortForm == shortForm) {
            logWarning("Redefining arg with short form: '%s'", shortForm.buf());
            row = &existing;
            break;
        }
    }
    if (!row) {
        rows.push_back(Arg());
        // Taken after the push, since growing the table may move its rows.
        row = &rows.back();
    }

    row->shortForm = shortForm;
    row->longForm = longForm;
    row->valueName = valueName;
    row->help = help;
    row->secret = secret;
    tq::String const shortLower = shortForm.toLower(true);
    tq::String const longLower = longForm.toLower(true);
    // The order is relied on elsewhere: usage() prints form 0, and help() prints forms 0 to 3 by
    // index, with "/?" as form 4 of the help row.
    row->forms = tq::StringVector{tq::String("-") + shortLower, tq::String("--") + longLower,
                                  tq::String("/") + shortLower, tq::String("/") + longLower};
    if (longForm == "help")
        row->forms.push_back("/?");
}

bool Args::isArg(tq::String const& argument) { return argument[0] == '-' || argument[0] == '/'; }

// The option text before the first colon, or the whole argument when it has none; empty for an
// argument that is no option. "-i:a.png" gives "-i".
tq::String Args::extractArg(tq::String const& argument)
{
    if (!isArg(argument))
        return tq::String();
    int const colon = argument.find(':');
    return colon < 0 ? argument : argument.left(static_cast<unsigned long>(colon));
}

// Splits at the first colon only, so a value may contain more of them: "-i:C:/a.png" gives
// "C:/a.png". An option with no colon and one ending in its colon both give an empty value.
tq::String Args::extractValue(tq::String const& argument)
{
    if (!isArg(argument))
        return tq::String();
    int const colon = argument.find(':');
    return colon < 0 ? tq::String() : argument.substring(static_cast<unsigned long>(colon) + 1);
}

// Accepts a name with or without its prefix and in either letter case, so "output", "--output" and
// "O" all find the same row. Returns the row's index, or -1.
int Args::find(tq::String const& name) const
{
    tq::String const bare = name.trimCharsStart("-").trimCharsStart("/");
    for (uint64_t i = 0; i < rows.size(); ++i) {
        if (rows[i].shortForm.compareNoCase(bare) == 0 || rows[i].longForm.compareNoCase(bare) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Compares by row, not by spelling: asking for "version" also matches "-v" and "/v". A name that
// has no row matches nothing, so an option must be added before it can be queried.
bool Args::matches(tq::String const& name, tq::String const& argument) const
{
    tq::String const key = extractArg(argument);
    if (key.isEmpty())
        return false;
    int const row = find(name);
    return row >= 0 && rows[static_cast<uint64_t>(row)].forms.contains(key, true);
}

bool Args::known(tq::String const& argument) const
{
    // Empty for a plain argument, which then fits no row, as each form begins with a dash or a
    // slash.
    tq::String const key = extractArg(argument);
    for (Arg const& row : rows) {
        if (row.forms.contains(key, true))
            return true;
    }
    return false;
}

// A secret option given as "-p:abc" becomes "-p:***". The option text stays, so the log still
// shows that it was passed.
tq::String Args::printable(tq::String const& argument) const
{
    tq::String const key = extractArg(argument);
    if (key.isEmpty() || extractValue(argument).isEmpty())
        return argument;
    for (Arg const& row : rows) {
        if (row.secret && row.forms.contains(key, true))
            return key + ":***";
    }
    return argument;
}

void Args::postProcess()
{
    // Trimming comes before the pointers are collected, because it replaces the strings that they
    // point into.
    for (tq::String& argument : sArgs)
        argument = argument.trim(true, true);

    argvStore.clear();
    for (tq::String const& argument : sArgs)
        argvStore.push_back(argument.buf());
    argc = static_cast<int>(argvStore.size());
    // Read only once argvStore is full, as adding entries may move its storage.
    argv = argvStore.data();

    // Later arguments overwrite earlier ones: "-i:a -i:b" leaves "b" as the input path.
    for (tq::String const& argument : sArgs) {
        if (matches("version", argument))
            versionRequested = true;
        if (matches("help", argument))
            helpRequested = true;
        // An option without a value names no path: it leaves the path as it
        // is rather than making the option's own text the path.
        if (matches("input", argument) && !extractValue(argument).isEmpty())
            iPath = extractValue(argument);
        if (matches("output", argument) && !extractValue(argument).isEmpty())
            oPath = extractValue(argument);
    }

    // A bare second argument is the input path ("/" starts an absolute path
    // here), unless it is one of the options itself, such as "/i" alone.
    if (iPath.isEmpty() && sArgs.size() >= 2) {
        tq::String const second = sArgs[1];
        if (second[0] != '-' && !known(second))
            iPath = second;
    }
}

// True for an option given without a value too, where value() would return the fallback.
bool Args::have(tq::String const& name) const
{
    for (tq::String const& argument : sArgs) {
        if (matches(name, argument))
            return true;
    }
    return false;
}

tq::String Args::value(tq::String const& name, tq::String const& fallback) const
{
    // These two exact names return the path resolved at construction, which may come from a bare
    // argument that no option scan would find. The fallback is not used for them, even when the
    // path is empty.
    if (name == "i" || name == "input")
        return iPath;
    if (name == "o" || name == "output")
        return oPath;
    tq::StringVector const arguments = sArgs.dup();
    // Runs from the end so that the last non-empty value wins: "-q:1 -q:2 -q" gives "2". The index
    // is tested before it is decremented, which lets the unsigned counter stop at 0.
    for (uint64_t i = arguments.size(); i-- > 0;) {
        tq::String const argument = arguments[i];
        if (!matches(name, argument))
            continue;
        tq::String const found = extractValue(argument).trim(true, true);
        if (!found.isEmpty())
            return found;
    }
    return fallback;
}

tq::StringVector Args::values(tq::String const& name) const
{
    tq::StringVector list;
    if (name == "i" || name == "input")
        list.push_back(iPath);
    if (name == "o" || name == "output")
        list.push_back(oPath);
    for (tq::String const& argument : sArgs) {
        if (!matches(name, argument))
            continue;
        tq::String const found = extractValue(argument).trim(true, true);
        if (!found.isEmpty())
            list.push_back(found);
    }
    return list;
}

tq::StringVector Args::unknown() const
{
    tq::StringVector list;
    // Entry 0 is the program's own name, which may be a path starting with "/" and would otherwise
    // pass for an option.
    for (uint64_t i = 1; i < sArgs.size(); ++i) {
        tq::String const argument = sArgs[i];
        if (isArg(argument) && !known(argument))
            list.push_back(argument);
    }
    return list;
}

// Logs nothing when every option is known; otherwise the whole command line comes first, as
// context for the error.
void Args::report() const
{
    tq::StringVector const unknownArgs = unknown();
    if (unknownArgs.empty())
        return;
    // Logs outlive the command line (files, hosts' consoles): values of secret
    // options never reach them.
    tq::StringVector shown;
    for (tq::String const& argument : sArgs)
        shown.push_back(printable(argument));
    logInfo("Received arguments: %s", shown.join(" ").buf());
    logError("Unknown argument%s: %s", unknownArgs.size() == 1 ? "" : "s", unknownArgs.join(", ").buf());
}

// Joins the short dash form of each row, giving "[-v|-h|-i|-o]" for the built-ins alone.
tq::String Args::usage() const
{
    tq::StringVector firstForms;
    for (Arg const& row : rows)
        firstForms.push_back(row.forms[0]);
    return tq::String::format("[%s]", firstForms.join("|").buf());
}

tq::String Args::help(tq::String const& name, tq::String const& command, tq::String const& version,
                      tq::String usageText, tq::String const& example, tq::String const& notice) const
{
    // The separating space is added only to a non-empty text, so that leaving it out does not
    // print a double space before the option list.
    if (!usageText.isEmpty())
        usageText = tq::String(" ") + usageText;

    tq::String text;
    text << "\n" << name << " " << version << ", ";
    if (notice.isEmpty())
        text << tq::String::format("Copyright (c) %u. All rights reserved.", tq::sys::Time::year()) << "\n";
    else
        text << notice << "\n";

    text << "\nUSAGE\n\n    " << command << usageText << " " << usage() << "\n";
    if (!example.isEmpty())
        text << "\nEXAMPLE\n\n    " << command << " " << example << "\n";

    text << "\nOPTIONS\n";
    for (Arg const& row : rows) {
        tq::String const s = row.valueName.isEmpty() ? tq::String() : tq::String::format(":<%s>", row.valueName.buf());
        text << "\n    " << row.longForm << "\n";
        text << "\n        " << row.forms[0] << s << " [ " << row.forms[1] << s << " ]";
        text << "\n        " << row.forms[2] << s << " [  " << row.forms[3] << s << " ]";
        // Only the help row has a fifth form. This test must stay the same as the one in add(), or
        // the index would run past the end.
        if (row.longForm == "help")
            text << "\n        " << row.forms[4];
        text << "\n\n        NOTES: " << row.help << "\n";
    }
    text << "\n\n";
    return text;
}

} // namespace impl

Args::Args(int argc, char** argv) : RefersTo<IRefCounted>(new impl::Args)
{
    for (int i = 0; i < argc; ++i)
        parser()->sArgs.push_back(String(argv ? argv[i] : nullptr));
    // The order is fixed: the arguments are stored first, init() fills the table, and
    // postProcess() matches one against the other.
    parser()->init();
    parser()->postProcess();
}

Args::Args(StringVector args) : RefersTo<IRefCounted>(new impl::Args)
{
    // The list is read like main's argv: entry 0 counts as the program's name, and entry 1 may be
    // a bare input path.
    parser()->sArgs = args;
    parser()->init();
    parser()->postProcess();
}

Args::~Args() = default;

// The cast holds because both constructors install an impl::Args.
impl::Args* Args::parser() const noexcept { return static_cast<impl::Args*>(m_ptr); }

int Args::argc() const { return parser()->argc; }
char const* const* Args::argv() const { return parser()->argv; }
StringVector Args::sArgs() const { return parser()->sArgs; }
String Args::rawArguments() const { return parser()->sArgs.join(" "); }
Path Args::iPath() const { return Path(parser()->iPath, true); }
Path Args::oPath() const { return Path(parser()->oPath, true); }
bool Args::versionReqested() const { return parser()->versionRequested; }
bool Args::helpRequested() const { return parser()->helpRequested; }

void Args::add(String shortForm, String longForm, String valueName, String help, bool secret)
{
    parser()->add(shortForm, longForm, valueName, help, secret);
}

bool Args::have(String name) const { return parser()->have(name); }
String Args::value(String name, String fallback) const { return parser()->value(name, fallback); }
StringVector Args::values(String name) const { return parser()->values(name); }
StringVector Args::unknown() const { return parser()->unknown(); }
// Scans again on each call, so ask after all options have been added; one not yet registered
// counts as unknown.
bool Args::ok() const { return parser()->unknown().empty(); }
void Args::report() const { parser()->report(); }
String Args::usage() const { return parser()->usage(); }

String Args::help(String name, String command, String version, String usageText, String example, String notice) const
{
    return parser()->help(name, command, version, usageText, example, notice);
}

} // namespace tq
