// The command line is read against one table, which also writes the help
// page, so that an option and its description cannot drift apart.
//
// Values follow their option as the next argument ("--spp 16") or after an
// equals sign ("--spp=16"). The core library's argument parser is not used:
// it takes values only after a colon and reads any argument that starts with
// a slash as an option, which would turn every absolute scene path into an
// unknown option and break the "--output-dir DIR" form scripts already use.

#include "options.h"

#include "nearest_name.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>

namespace quelt_render {

namespace {

// Reads one option's value into the options; returns the problem, empty
// when the value fits.
using Reader = std::function<std::string(std::string const& value, Options& options)>;

// One row of the option table. parseOptions looks an argument up by either name and hands its
// value to read; helpText prints the other fields. A null valueName is what makes a row a flag:
// parseOptions then refuses "=value", leaves the next argument alone and calls read with an empty
// value.
struct OptionSpec {
    char const* name;      // "--spp"
    char const* shortName; // "-o", or null
    char const* valueName; // "N", or null for a flag
    char const* help;
    Reader read;
};

// ---- Values ----------------------------------------------------------------------------------

bool readWhole(std::string const& text, unsigned long long& value)
{
    // The sign is refused first because strtoull accepts "-1" and wraps it round to a huge count.
    // Empty text has to go too: it would leave end on the terminator and pass as 0.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an error left from an
    // earlier call would otherwise refuse a good number.
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    // The whole text must be used up: "16x" leaves end on the x and is refused, and text without
    // digits leaves end at its start.
    return errno == 0 && end != nullptr && *end == '\0';
}

// Works as readWhole does but lets a sign through, for values where a negative number has a
// meaning, such as those of --threads.
bool readSigned(std::string const& text, long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool readReal(std::string const& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // strtod reads "inf" and "nan" without setting errno, so isfinite turns them away. Callers can
    // then compare against their limits without thinking of NaN, for which each comparison would
    // be false.
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

// "a,b,c" as its parts; empty parts are kept so that "1,,2" is refused.
std::vector<std::string> splitAt(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline gives no part after a final separator, so "1,2," would pass as two parts. Adding the
    // empty one makes it three, the last of which the callers refuse. Empty text gives no parts at
    // all.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// The largest count of samples per pixel a pass can hold (its "samplesLimit"
// is in thousands, at most 99999).
constexpr unsigned long long kMostSamples = 99999000ull;
// The side of an image the engine renders at least, and at most.
constexpr unsigned long long kSmallestSide = 32;
constexpr unsigned long long kLargestSide = 100000;
// The range of the settings' "threads".
constexpr long long kMostThreads = 1024;
// The range of the pass's "targetNoise".
constexpr unsigned long long kMostNoiseTarget = 10;

// Each reader from here on follows one pattern: parse into a local, check the range, then store.
// The text it returns is the middle of a sentence, as parseOptions puts the option's name before
// it and the refused value after it.
std::string readSamples(std::string const& value, Options& options)
{
    unsigned long long n = 0;
    if (!readWhole(value, n) || n == 0 || n > kMostSamples)
        return "expects a whole number of samples per pixel from 1 to " + std::to_string(kMostSamples);
    options.samplesPerPixel = n;
    return {};
}

// The time limits --time takes: the engine takes a shorter one for none,
// and a longer one than a year would only overflow its single-precision
// seconds into a limit that never comes.
constexpr double kShortestTime = 0.01;
// 365 times 86400 is 31536000, the figure written out in readTime's message. That message does not
// follow the constants, so a change to either limit must be made there as well.
constexpr double kLongestTime = 365.0 * 86400.0;

std::string readTime(std::string const& value, Options& options)
{
    double seconds = 0.0;
    if (!readReal(value, seconds) || seconds < kShortestTime || seconds > kLongestTime)
        return "expects a number of seconds from 0.01 to 31536000 (a year)";
    options.timeSeconds = seconds;
    return {};
}

// Unlike the sample count, 0 is allowed here, being the strictest target. The field is optional,
// so a given 0 stays distinct from the option not being given.
std::string readNoise(std::string const& value, Options& options)
{
    unsigned long long n = 0;
    if (!readWhole(value, n) || n > kMostNoiseTarget)
        return "expects a noise target from 0 to " + std::to_string(kMostNoiseTarget);
    options.noiseTarget = static_cast<unsigned>(n);
    return {};
}

std::string readSize(std::string const& value, Options& options)
{
    // Splits at the first x of either case: "640x480" gives 640 and 480. In "640x480x2" the second
    // part is "480x2", which readWhole refuses.
    std::size_t const x = value.find_first_of("xX");
    unsigned long long w = 0;
    unsigned long long h = 0;
    // The test for a missing x must come first, since npos is no position to cut the text at.
    if (x == std::string::npos || !readWhole(value.substr(0, x), w) || !readWhole(value.substr(x + 1), h))
        return "expects WIDTHxHEIGHT in pixels, such as 640x480";
    if (w < kSmallestSide || h < kSmallestSide || w > kLargestSide || h > kLargestSide)
        return "expects each side from " + std::to_string(kSmallestSide) + " to " + std::to_string(kLargestSide) +
               " pixels";
    // The casts to unsigned lose nothing, because both sides have just been held to kLargestSide.
    options.size = PixelSize{static_cast<unsigned>(w), static_cast<unsigned>(h)};
    return {};
}

// Zero and negative factors are refused, but there is no upper limit here. The factor is only
// stored, as the scene's size that it applies to is not known while the command line is read.
std::string readScale(std::string const& value, Options& options)
{
    double f = 0.0;
    if (!readReal(value, f) || f <= 0.0)
        return "expects a factor above 0, such as 0.5";
    options.scale = f;
    return {};
}

std::string readRegion(std::string const& value, Options& options)
{
    std::vector<std::string> const parts = splitAt(value, ',');
    unsigned long long v[4] = {};
    bool ok = parts.size() == 4;
    // The loop runs only while ok holds, so a list with fewer than four parts is never read past
    // its end. The limit on each number also keeps the later casts to unsigned exact.
    for (std::size_t i = 0; ok && i < 4; ++i)
        ok = readWhole(parts[i], v[i]) && v[i] <= kLargestSide;
    // X and Y may be 0, the left and top edge, but a region without width or height is refused.
    // Whether the rectangle lies within the image is not checked here, since the image's size is
    // not known.
    if (!ok || v[2] == 0 || v[3] == 0)
        return "expects X,Y,WIDTH,HEIGHT in pixels, the width and height above 0";
    options.region = PixelRegion{unsigned(v[0]), unsigned(v[1]), unsigned(v[2]), unsigned(v[3])};
    return {};
}

std::string readPasses(std::string const& value, Options& options)
{
    // splitAt gives no parts for empty text, so the loop below would accept "--pass=" without a
    // word; hence the separate test.
    if (value.empty())
        return "expects pass types separated by commas, such as zPass,normalPass";
    for (std::string const& name : splitAt(value, ',')) {
        if (name.empty())
            return "expects pass types separated by commas, such as zPass,normalPass";
        // Names are added to those already there, so "--pass zPass --pass normalPass" and "--pass
        // zPass,normalPass" give the same list. Duplicates are kept and the type names are not
        // checked. Names before an empty part are already stored when the value is refused.
        options.passes.push_back(name);
    }
    return {};
}

std::string readDenoise(std::string const& value, Options& options)
{
    if (value != "on" && value != "off")
        return "expects on or off";
    // Storing false for "off" differs from leaving the optional empty: the first is a choice made
    // on the command line, the second says nothing was asked.
    options.denoise = value == "on";
    return {};
}

std::string readSolver(std::string const& value, Options& options)
{
    if (value != "pathtracer" && value != "atlas")
        return "expects pathtracer or atlas";
    options.solver = value;
    return {};
}

std::string readThreads(std::string const& value, Options& options)
{
    long long n = 0;
    // Both bounds are checked on the signed value, so -1024 and 1024 are the outermost counts
    // accepted.
    if (!readSigned(value, n) || n < -kMostThreads || n > kMostThreads)
        return "expects a thread count from -" + std::to_string(kMostThreads) + " to " +
               std::to_string(kMostThreads) + " (0: every processor, negative: leave that many free)";
    options.threads = n;
    return {};
}

std::string readSet(std::string const& value, Options& options)
{
    std::size_t const eq = value.find('=');
    // The first equals sign ends the path, so the value may hold others. In "camera.ev=12" the dot
    // is at 6 and the sign at 9, which passes. In "ev=1.5" the dot comes after the sign and is
    // refused, as is a text with no dot, because npos is greater than any position.
    if (eq == std::string::npos || eq == 0 || value.find('.') > eq)
        return "expects NODE.INPUT=VALUE, such as camera.ev=12";
    // The text is stored whole and in the order given; taking it apart and typing the value need
    // the scene's own definitions.
    options.sets.push_back(value);
    return {};
}

std::string readList(std::string const& value, Options& options)
{
    if (value != "cameras" && value != "passes" && value != "nodes" && value != "lights")
        return "expects cameras, passes, nodes or lights";
    options.list = value;
    return {};
}

// A name or a path given as nothing ("-o ''", "--camera=", an unset
// variable in a script) would read as the option not given, and the render
// would go ahead under the scene's own name, folder or camera.
Reader readName(std::string Options::*field, char const* expected)
{
    // The closure keeps the member pointer and the message pointer by value. The message must
    // therefore outlive the table, as the string literals passed in optionTable do. Both returns
    // build a std::string, since a lambda without a stated return type needs them to agree.
    return [field, expected](std::string const& value, Options& options) {
        if (value.empty())
            return std::string("expects ") + expected;
        options.*field = value;
        return std::string();
    };
}

// The one list of options, used for lookup, for hints and for the help page. Its order is the
// order of the help page, and it decides which of two equally near names is suggested. A new
// option needs a row here and a field in Options for its reader to fill.
std::vector<OptionSpec> const& optionTable()
{
    // Built on the first call and kept until the program ends, so the row pointers that findOption
    // returns stay valid.
    static std::vector<OptionSpec> const table = {
        {"--spp", nullptr, "N",
         "Samples per pixel to stop at. With the Atlas integrator: the first of its levels that holds N.",
         readSamples},
        {"--time", nullptr, "SECONDS",
         "Stop the render after this much render time. With the Atlas integrator a time limit takes the place of "
         "its level.",
         readTime},
        {"--noise", nullptr, "TARGET",
         "The noise target of the path tracer, 0 (the strictest) to 10 (the loosest): pixels whose noise falls "
         "below it stop before the sample limit.",
         readNoise},
        {"--size", nullptr, "WxH", "Image size in pixels, such as 640x480.", readSize},
        {"--scale", nullptr, "F", "Scale the scene's image size (and its region) by F.", readScale},
        {"--camera", nullptr, "NAME", "Render through this camera (see --list cameras).",
         readName(&Options::camera, "the name of a camera")},
        {"--region", nullptr, "X,Y,W,H",
         "Render only this rectangle of the image, in pixels from the top left. The image keeps its full size; "
         "the rest of it is written opaque black.",
         readRegion},
        {"--output", "-o", "FILE",
         "Write the image to FILE, named exactly so; its extension (any letter case) chooses the format and "
         "depth: png (8 bit), jpg or jpeg (8 bit), tif or tiff (16 bit), exr (32 bit float), hdr (32 bit "
         "float). A relative FILE lies in --output-dir. The folder must take new files: this is checked before "
         "the render.",
         readName(&Options::output, "a file name")},
        {"--output-dir", nullptr, "DIR", "Write the images into DIR (made when missing).",
         readName(&Options::outputDir, "a folder")},
        {"--pass", nullptr, "TYPE[,TYPE...]",
         "Also write a pass of this type, such as zPass (repeatable; see --list passes).", readPasses},
        {"--denoise", nullptr, "on|off", "Denoise the beauty image at the end of the render, or never.",
         readDenoise},
        {"--solver", nullptr, "pathtracer|atlas", "The integrator of the beauty pass.", readSolver},
        {"--threads", nullptr, "N", "Render threads: 0 every processor, a negative N leaves that many free.",
         readThreads},
        {"--fresh", nullptr, nullptr,
         "Start from nothing: the Atlas integrator's saved render state of the scene is removed before the "
         "render, which saves its own.",
         [](std::string const&, Options& o) {
             o.fresh = true;
             return std::string();
         }},
        {"--set", nullptr, "NODE.INPUT=VALUE",
         "Set any input of any node, typed by its definition (repeatable). A path may pass through node "
         "inputs: camera.lens.fStop=2.8, settings.beautyPass.samplesLimit=0.064.",
         readSet},
        {"--list", nullptr, "cameras|passes|nodes|lights", "Print what the scene holds, one per line, and exit.",
         readList},
        {"--info", nullptr, nullptr,
         "Print the scene's camera, resolution, limits, solver, lights and output, and exit.",
         [](std::string const&, Options& o) {
             o.info = true;
             return std::string();
         }},
        {"--quiet", "-q", nullptr, "Print errors only: no progress line, no information or warnings.",
         [](std::string const&, Options& o) {
             // --quiet and --verbose write the same field, so when both are given the later one on
             // the command line wins.
             o.verbosity = Verbosity::Quiet;
             return std::string();
         }},
        {"--verbose", nullptr, nullptr, "Also print each change the options make and the library's own tasks.",
         [](std::string const&, Options& o) {
             o.verbosity = Verbosity::Verbose;
             return std::string();
         }},
        {"--version", nullptr, nullptr, "Print the version and exit.",
         [](std::string const&, Options& o) {
             o.version = true;
             return std::string();
         }},
        {"--help", "-h", nullptr, "Print this help and exit.",
         [](std::string const&, Options& o) {
             o.help = true;
             return std::string();
         }},
    };
    return table;
}

// Matches the whole name and minds case; abbreviations are not accepted. Returns null for an
// unknown name, which parseOptions turns into an error with a hint.
OptionSpec const* findOption(std::string const& name)
{
    for (OptionSpec const& spec : optionTable()) {
        // A std::string must not be compared with a null pointer, so rows without a short name are
        // tested for that first.
        if (name == spec.name || (spec.shortName != nullptr && name == spec.shortName))
            return &spec;
    }
    return nullptr;
}

// The help page fits a terminal of 80 columns.
constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kHelpIndent = 6;

// The text in lines of whole words, each indented and ended.
std::string wrapped(std::string const& text, std::size_t indent, std::size_t width)
{
    std::string out;
    std::string line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // Counts the indent, the line so far, a space and the new word. With an indent of 6 and a
        // line of 70, a word of 3 makes exactly 80 and stays, while one of 4 starts a new line. A
        // word too long for any line is not cut, as the test needs a line that already holds
        // something.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty())
        out += std::string(indent, ' ') + line + "\n";
    return out;
}

} // namespace

// Has no line break at its end, because parseOptions also places it inside the brackets of its
// message for a missing scene.
char const* usageLine()
{
    return "usage: quelt-render SCENE [options]";
}

// Goes through the arguments once, from left to right, and stops at the first problem. Readers
// store values as they go, so a repeated option replaces its earlier value, except --pass and
// --set, which collect. Checks that involve several options wait until the loop is done, so the
// order of options does not matter to them.
ParsedOptions parseOptions(int argc, char const* const* argv)
{
    ParsedOptions parsed;
    Options& options = parsed.options;
    // Returns a copy of the result with the error set. The options read up to then are still in
    // it, so a caller has to ask ok() before acting on them.
    auto refuse = [&parsed](std::string const& text) {
        parsed.error = text;
        return parsed;
    };
    // After "--" every argument is the scene, even one that starts with a dash.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        // A lone "-" is too short to be an option and is taken as the scene.
        bool const looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        // Only the first "--" ends the options. A second one falls through to the scene branch, as
        // optionsEnded is set by then.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!looksLikeOption) {
            if (!options.scene.empty())
                return refuse("more than one scene given ('" + options.scene + "', '" + arg + "')");
            options.scene = arg;
            continue;
        }
        std::size_t const eq = arg.find('=');
        // Without an equals sign eq is npos and substr returns the whole argument. Only the first
        // sign counts: "--set=camera.ev=12" gives the name "--set" and the value "camera.ev=12". A
        // value joined to a short name, as in "-oout.png", is looked up as one name and not found.
        std::string const name = arg.substr(0, eq);
        OptionSpec const* spec = findOption(name);
        if (spec == nullptr) {
            std::vector<std::string> names;
            // Only the long names are offered as hints. For "--sise" the limit is two edits and
            // "--size" is one away, so it is suggested; for "-x" no long name is within the one
            // edit allowed, and the message points to --help.
            for (OptionSpec const& known : optionTable())
                names.emplace_back(known.name);
            std::string const hint = nearestName(name, names);
            return refuse("unknown option '" + name + "' (" +
                          (hint.empty() ? std::string("see --help") : "did you mean " + hint + "?") + ")");
        }
        std::string value;
        if (spec->valueName == nullptr) {
            if (eq != std::string::npos)
                return refuse(name + " takes no value");
        } else if (eq != std::string::npos) {
            // The value may be empty, as in "--camera="; it is left to the option's reader to
            // refuse that.
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            // Moving i on keeps the value from being read again as a scene or an option. The next
            // argument is taken whatever it looks like, which is what lets "--threads -2" work,
            // but also means that "--camera --info" names a camera "--info".
            value = argv[++i];
        } else {
            return refuse(name + " expects " + spec->valueName);
        }
        std::string const problem = spec->read(value, options);
        if (!problem.empty())
            return refuse(name + " " + problem + ", not '" + value + "'");
    }
    // Help and version need no scene, so they return before the checks below. They do not excuse
    // an error elsewhere: a wrong option anywhere on the line has already been refused in the
    // loop.
    if (options.help || options.version)
        return parsed;
    // Asks whether each was given, not what its value is.
    if (options.size && options.scale)
        return refuse("give --size or --scale, not both");
    // Applies to --list and --info as well, since both print what a scene holds.
    if (options.scene.empty())
        return refuse(std::string("no scene given (") + usageLine() + ")");
    return parsed;
}

// Builds the page from usageLine and the option table, so a new row shows up without a change
// here. The introduction, examples and exit statuses are plain text with their line breaks set by
// hand and have to be kept up to date separately.
std::string helpText()
{
    std::ostringstream text;
    text << usageLine() << "\n\n"
         << "Renders a scene (qsa, qsx, qsz, a USD stage or any model the scene can import) until its\n"
            "limits and writes the images of its passes. The options change the loaded scene in memory,\n"
            "never its file. Standard output holds only the paths of the images written; the log and\n"
            "the progress line go to standard error. Ctrl-C or SIGTERM stops the render and writes what\n"
            "was rendered.\n\n"
            "options:\n";
    for (OptionSpec const& spec : optionTable()) {
        // Builds a heading such as "  -o, --output FILE", or "  --info" for a flag without a short
        // name. Headings are not wrapped, only the help text beneath them is.
        std::string head = "  ";
        if (spec.shortName != nullptr)
            head += std::string(spec.shortName) + ", ";
        head += spec.name;
        if (spec.valueName != nullptr)
            head += std::string(" ") + spec.valueName;
        text << head << "\n" << wrapped(spec.help, kHelpIndent, kHelpWidth);
    }
    // "--" has no row in the table, because parseOptions handles it before any lookup, so its
    // entry is written out here.
    text << "  --\n"
         << wrapped("End of the options: the argument after it is the scene, even one that starts with a dash.",
                    kHelpIndent, kHelpWidth);
    text << "\nexamples:\n"
            "  quelt-render scene.qsa --spp 64 --size 640x360 -o out/scene.exr\n"
            "  quelt-render model.fbx --camera frontCamera --scale 0.5 --output-dir renders\n"
            "  quelt-render stage.usda --solver atlas --time 30 --pass zPass\n"
            "  quelt-render scene.qsa --set camera.lens.fStop=2.8 --set camera.ev=12 --denoise on\n"
            "  quelt-render scene.qsa --list cameras\n"
            "  quelt-render scene.qsa --info\n"
            "\nexit status:\n"
            "  0    the render finished and its images were written (or --help, --version, --list, --info)\n"
            "  1    a failure: a wrong option or value, a scene that cannot be read or rendered, an image\n"
            "       that cannot be written\n"
            "  130  stopped by Ctrl-C (SIGINT); what was rendered was still written\n"
            "  143  stopped by SIGTERM (batch systems, containers, timeout); what was rendered was still\n"
            "       written\n";
    return text.str();
}

} // namespace quelt_render
