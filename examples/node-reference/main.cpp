// Writes the HTML reference of every node type a scene can use, through the
// public SDK alone:
//
//     node-reference [FILE]
//
// The page (FILE, quelt-nodes.html when none is given) documents the core
// node types and those of the node libraries found in the nodes folder
// (QUELT_NODES_DIR, else the user folder's "nodes"): each type's purpose,
// its bases and every input with its default, range, unit and help. It is
// made from the definitions the library loads, so it always matches them.

#include <quelt/core/system/tq_logging.h>
#include <quelt/core/text/tq_string.h>
#include <quelt/handles/quelt_scene_scene.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Until a host subscribes to the log, the library prints it on standard
// error with coloured tags; a subscriber takes it over, here to print it
// plainly on standard error, and drops the library's progress lines
// (LogType::Progress), which are meant for a progress display. Standard
// output is kept for the path written.
void toStandardError(void*, tq::LogType type, char const* text)
{
    char const* const tags[] = {"[INFO] ", "[WARN] ", "[ERROR] ", ""};
    unsigned const index = static_cast<unsigned>(type);
    if (index < 4)
        std::fprintf(stderr, "%s%s\n", tags[index], text);
}

int g_logContext = 0;

} // namespace

int main(int argc, char** argv)
{
    tq::subscribeLog(&g_logContext, toStandardError);
    tq::flushStartupMessages();
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "node-reference: usage: node-reference [FILE]\n");
        return 1;
    }
    std::string const path = argc == 2 ? argv[1] : "quelt-nodes.html";
    tq::quelt_sdk::Scene scene;
    // An empty path loads the core document and then every node library.
    if (!scene.loadDefs(tq::String()) || scene.defCount() == 0) {
        std::fprintf(stderr, "node-reference: the node definitions did not load\n");
        return 1;
    }
    tq::String const page = scene.htmlHelp(tq::String("en"));
    std::ofstream out(path, std::ios::binary);
    out.write(page.buf(), static_cast<std::streamsize>(page.len()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "node-reference: could not write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
