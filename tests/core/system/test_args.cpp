/*
 * Builds argument lists in memory, hands them to tq::Args and checks which option, path or unknown
 * word each token becomes. Args takes its built-in options from the list at construction, and a
 * host may register more with add() afterwards, which are then matched against the same arguments.
 * Most cases are built by parse(), so the first token they list sits at index 1, the place where a
 * bare path counts as input. Log output is read through a LogCapture, which must exist before the
 * call whose lines it is to hold.
 */
#include "core/system/tq_args.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_time.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using tq::Args;
using tq::String;
using tq::StringVector;

namespace {

std::string str(String const& s) { return std::string(s.buf(), s.len()); }

// Order and duplicates survive the conversion, so a comparison with a vector literal checks the
// sequence as well as the contents.
std::vector<std::string> strs(StringVector const& v)
{
    std::vector<std::string> out;
    for (String const& s : v)
        out.push_back(str(s));
    return out;
}

// The program path is always the first argument.
Args parse(std::initializer_list<char const*> rest)
{
    // A new list for each call matters because Args shares the list it is given instead of copying
    // it; see RawArgumentsAndArgv.
    StringVector list;
    list.push_back("quelt-cli");
    for (char const* a : rest)
        list.push_back(a);
    return Args(list);
}

using tq_test::LogCapture;

TEST(Args, InputAndOutputPaths)
{
    struct Case {
        // The array behind a list written directly in the initializer of cases lives as long as
        // cases does. A Case assigned from a temporary list would be left dangling.
        std::initializer_list<char const*> args;
        char const* input;
        char const* output;
    };
    // An empty string means that no path was found. Option names match in either case after a
    // dash, two dashes or a slash, and the value follows a colon, so --input=x names nothing. When
    // an option is repeated the last value wins, but a later -i without a value does not erase an
    // earlier one.
    Case const cases[] = {
        {{"-I:scene.qsa"}, "scene.qsa", ""},
        {{"--INPUT:scene.qsa"}, "scene.qsa", ""},
        {{"/input:scene.qsa"}, "scene.qsa", ""},
        {{"scene.qsa"}, "scene.qsa", ""},            // a bare second argument
        {{"/tmp/scene.qsa"}, "/tmp/scene.qsa", ""},  // an absolute one
        {{"-scene.qsa"}, "", ""},
        {{"-v", "scene.qsa"}, "", ""},               // only the second argument counts
        {{"-i:a", "-i:b", "-O:out.png"}, "b", "out.png"},
        {{"--input=x"}, "", ""},
        {{"-i:C:/scenes/a.qsa"}, "C:/scenes/a.qsa", ""}, // the value starts after the first colon
        // An option without a value names no path.
        {{"-i"}, "", ""},
        {{"-i:"}, "", ""},
        {{"/i"}, "", ""},
        {{"/input:"}, "", ""},
        {{"-i:a", "-i"}, "a", ""},
        {{"x.qsa", "-o"}, "x.qsa", ""},
    };
    for (Case const& c : cases) {
        Args const args = parse(c.args);
        SCOPED_TRACE(str(args.rawArguments()));
        // The fallback is not used for the built-in path options: value() gives the stored path
        // even when it is empty. For -v scene.qsa the result is therefore an empty string and not
        // "fallback".
        EXPECT_EQ(str(args.value("i", "fallback")), c.input);
        EXPECT_EQ(str(args.value("output", "fallback")), c.output);
        EXPECT_EQ(str(args.iPath().input()), c.input);
        EXPECT_EQ(str(args.oPath().input()), c.output);
    }
}

TEST(Args, ValuesOfTheInputOption)
{
    Args const args = parse({"-i:a", "-i:b"});
    EXPECT_EQ(str(args.value("i", "")), "b");
    // The list for a path option starts with the path in effect, followed by the given values in
    // order. Here -i:a -i:b puts b into effect, which gives b, a, b.
    EXPECT_EQ(strs(args.values("i")), (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(strs(args.values("input")), (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(strs(args.values("o")), (std::vector<std::string>{""})); // the path, even empty
    // An option that takes no value has an empty list, unlike the output option above with its
    // single empty entry.
    EXPECT_TRUE(args.values("version").empty());
}

TEST(Args, FlagsAndUnknownArguments)
{
    for (char const* help : {"/?", "-H", "/help", "--help", "--HELP"}) {
        SCOPED_TRACE(help);
        Args const args = parse({help});
        EXPECT_TRUE(args.helpRequested());
        EXPECT_FALSE(args.versionReqested());
        EXPECT_TRUE(args.ok());
    }
    Args const version = parse({"/VERSION"});
    EXPECT_TRUE(version.versionReqested());
    // have() takes a name with its prefix or without one, and in either case.
    EXPECT_TRUE(version.have("-v"));
    EXPECT_TRUE(version.have("/Version"));

    Args const wrong = parse({"--v", "-version", "--input=x", "plain", "-v"});
    // One dash goes with the short name and two with the long one, so --v and -version are unknown
    // although v and version both exist. The word plain has no prefix and is not reported.
    EXPECT_EQ(strs(wrong.unknown()), (std::vector<std::string>{"--v", "-version", "--input=x"}));
    EXPECT_FALSE(wrong.ok());
    EXPECT_TRUE(wrong.versionReqested());
    EXPECT_FALSE(wrong.have("help"));
    EXPECT_FALSE(wrong.have("nonsense"));

    // An absolute path as second argument is also an unknown option.
    Args const absolute = parse({"/tmp/scene.qsa"});
    // InputAndOutputPaths shows the same token accepted as the input path, so iPath() can be
    // filled while ok() is false.
    EXPECT_EQ(strs(absolute.unknown()), (std::vector<std::string>{"/tmp/scene.qsa"}));
    EXPECT_FALSE(absolute.ok());

    // The program path takes part in the flags but is never unknown.
    Args const first(StringVector{"-h"});
    EXPECT_TRUE(first.helpRequested());
    Args const odd(StringVector{"--bogus"});
    EXPECT_TRUE(odd.ok());
}

TEST(Args, HostOptions)
{
    LogCapture log;
    Args args = parse({"-x:1", "-X:2", "/xval", "-y"});
    args.add("x", "xval", "n", "A number.");
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(args.have("x"));
    EXPECT_TRUE(args.have("--XVAL"));
    // With a host option the last value wins too: -x:1 then -X:2 gives 2.
    EXPECT_EQ(str(args.value("x", "0")), "2");
    // Unlike the built-in paths, a host option has no leading entry for the value in effect. The
    // bare /xval counts as present but adds no value.
    EXPECT_EQ(strs(args.values("xval")), (std::vector<std::string>{"1", "2"}));
    // The x forms were matched after construction by add(), which leaves -y as the one unknown
    // argument.
    EXPECT_EQ(strs(args.unknown()), (std::vector<std::string>{"-y"}));
    EXPECT_EQ(str(args.usage()), "[-v|-h|-i|-o|-x]");

    // Copies share the parser: adding through one is seen through the other.
    Args const bare = parse({"-x"});
    Args copy = bare;
    copy.add("x", "xval", "n", "A number.");
    EXPECT_TRUE(bare.have("x"));
    // Present without a value, a host option gives the caller's fallback.
    EXPECT_EQ(str(bare.value("x", "0")), "0");
    EXPECT_TRUE(bare.values("x").empty());

    // Values and arguments are trimmed.
    Args spaced(StringVector{"prog", "  -x: 5\t", "\r\n-z\n"});
    spaced.add("x", "xval", "n", "A number.");
    // The tab after the 5 ends the argument and the blank before it starts the value, so trimming
    // just one of the two would not give "5".
    EXPECT_EQ(str(spaced.value("x", "0")), "5");
    EXPECT_EQ(strs(spaced.unknown()), (std::vector<std::string>{"-z"}));
}

TEST(Args, RedefiningAnOption)
{
    LogCapture log;
    Args args = parse({"-v"});
    args.add("v", "verbose", "", "Talk more.");
    // A clash in the long form alone also replaces the existing row: q takes the place of o, which
    // is why -o is missing from the usage below.
    args.add("q", "output", "file", "Somewhere else.");
    auto const entries = log.entries();
    // Stops the test here when the count differs, because the next lines index into the entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::make_pair(tq::LogType::Warning, std::string("Redefining arg with short form: 'v'")));
    EXPECT_EQ(entries[1], std::make_pair(tq::LogType::Warning, std::string("Redefining arg with long form: 'output'")));
    // Rows keep their places.
    EXPECT_EQ(str(args.usage()), "[-v|-h|-i|-q]");
    EXPECT_TRUE(args.have("verbose"));
    EXPECT_FALSE(args.have("version"));
    EXPECT_TRUE(args.versionReqested()); // fixed at construction
}

TEST(Args, ReportLogsUnknownArguments)
{
    {
        LogCapture log;
        // Nothing is logged when every option is known, not even the received arguments. The bare
        // path does not count as unknown.
        parse({"-v", "scene.qsa"}).report();
        EXPECT_TRUE(log.entries().empty());
    }
    {
        LogCapture log;
        parse({"--foo", "-i:a"}).report();
        auto const entries = log.entries();
        ASSERT_EQ(entries.size(), 2u) << log.all();
        EXPECT_EQ(entries[0], std::make_pair(tq::LogType::Info, std::string("Received arguments: quelt-cli --foo -i:a")));
        EXPECT_EQ(entries[1], std::make_pair(tq::LogType::Error, std::string("Unknown argument: --foo")));
    }
    {
        LogCapture log;
        parse({"--foo", "/bar"}).report();
        auto const entries = log.entries();
        ASSERT_EQ(entries.size(), 2u) << log.all();
        // Several unknown arguments share a single entry, with a plural heading and commas between
        // them.
        EXPECT_EQ(entries[1], std::make_pair(tq::LogType::Error, std::string("Unknown arguments: --foo, /bar")));
    }
}

TEST(Args, ReportMasksSecretValues)
{
    LogCapture log;
    // The name is typed in upper case, so masking has to match names as loosely as parsing does.
    // The unknown --bogus is needed because report() stays silent without one.
    Args args = parse({"--PASSWORD:hunter2", "-k:visible", "--bogus"});
    // The final true marks the value as secret. The option must be added before report(), since
    // that mark is what causes the masking.
    args.add("p", "password", "text", "The account password.", true);
    args.add("k", "key", "text", "A key that may be shown.");
    args.report();
    std::string const logged = log.all();
    // Searches all entries together, so the value would be found in whichever one it appeared.
    EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Received arguments: quelt-cli --PASSWORD:*** -k:visible --bogus"), std::string::npos) << logged;
    // The host itself still reads the value.
    EXPECT_EQ(str(args.value("p", "")), "hunter2");
}

TEST(Args, RawArgumentsAndArgv)
{
    StringVector list{"prog", "  -v ", "scene.qsa\t"};
    Args const args(list);
    EXPECT_EQ(list.get(), args.sArgs().get()); // shared, not copied
    EXPECT_EQ(str(list[1]), "-v");            // so the caller sees the trimming
    ASSERT_EQ(args.argc(), 3);
    EXPECT_EQ(std::string(args.argv()[0]), "prog");
    EXPECT_EQ(std::string(args.argv()[1]), "-v");
    EXPECT_EQ(std::string(args.argv()[2]), "scene.qsa");
    EXPECT_EQ(str(args.rawArguments()), "prog -v scene.qsa");

    char a0[] = "tool", a1[] = "-o:x.png", a2[] = "/?";
    char* argv[] = {a0, a1, a2};
    Args const fromMain(3, argv);
    EXPECT_EQ(fromMain.argc(), 3);
    EXPECT_EQ(str(fromMain.oPath().input()), "x.png");
    EXPECT_TRUE(fromMain.helpRequested());

    // Braces are needed: with parentheses this line would declare a function instead of an object.
    Args const empty{StringVector()};
    EXPECT_EQ(empty.argc(), 0);
    // With no arguments argv() is null, not an array holding a null, so callers must look at
    // argc() first.
    EXPECT_EQ(empty.argv(), nullptr);
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.iPath().isEmpty());
    EXPECT_EQ(str(empty.usage()), "[-v|-h|-i|-o]");
}

TEST(Args, HelpPage)
{
    Args const args = parse({});
    // The whole page is compared, blanks included. The slash forms carry an extra blank before the
    // long name, which lines /version up under --version, and help alone has the additional /?
    // form.
    std::string const expected = "\nquelt 1.0, Notice.\n"
                                 "\nUSAGE\n\n    quelt-cli scene [-v|-h|-i|-o]\n"
                                 "\nEXAMPLE\n\n    quelt-cli -i:a.qsa\n"
                                 "\nOPTIONS\n"
                                 "\n    version\n"
                                 "\n        -v [ --version ]"
                                 "\n        /v [  /version ]"
                                 "\n\n        NOTES: Print application version to the console.\n"
                                 "\n    help\n"
                                 "\n        -h [ --help ]"
                                 "\n        /h [  /help ]"
                                 "\n        /?"
                                 "\n\n        NOTES: Print this help text.\n"
                                 "\n    input\n"
                                 "\n        -i:<path> [ --input:<path> ]"
                                 "\n        /i:<path> [  /input:<path> ]"
                                 "\n\n        NOTES: Input file path.\n"
                                 "\n    output\n"
                                 "\n        -o:<path> [ --output:<path> ]"
                                 "\n        /o:<path> [  /output:<path> ]"
                                 "\n\n        NOTES: Output file path.\n"
                                 "\n\n";
    EXPECT_EQ(str(args.help("quelt", "quelt-cli", "1.0", "scene", "-i:a.qsa", "Notice.")), expected);

    // No usage text, no example, the default notice with the year; options
    // added later appear, their names lower-cased in the forms.
    Args host = parse({});
    host.add("Q", "Quality", "", "Render quality.");
    std::string const page = str(host.help("quelt", "cmd", "2", "", "", ""));
    std::string const year = std::to_string(tq::sys::Time::year());
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix.
    EXPECT_EQ(page.rfind("\nquelt 2, ", 0), 0u);
    EXPECT_NE(page.find(year), std::string::npos);
    // The match runs from USAGE straight into OPTIONS, which shows that an empty example removes
    // its heading and spacing too. The added Q appears as -q in the usage.
    EXPECT_NE(page.find("\nUSAGE\n\n    cmd [-v|-h|-i|-o|-q]\n\nOPTIONS\n"), std::string::npos);
    EXPECT_EQ(page.find("EXAMPLE"), std::string::npos);
    EXPECT_NE(page.find("\n    Quality\n\n        -q [ --quality ]\n        /q [  /quality ]\n\n        NOTES: Render quality.\n"),
              std::string::npos);
}

} // namespace
