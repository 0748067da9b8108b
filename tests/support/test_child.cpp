// A child program for the process tests: writes its arguments and environment,
// one per line ("ARG <text>", "ENV <name=value>"), to the file named by
// QUELT_CHILD_OUT or else by its first argument, then exits with status 7 so
// that callers can show they do not look at it. The report is written beside
// its final name and renamed into place, so a reader never sees half of it.

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

int main(int argc, char** argv)
{
    char const* out = std::getenv("QUELT_CHILD_OUT");
    if ((!out || !*out) && argc > 1)
        out = argv[1];
    if (!out || !*out)
        return 2;

    std::string const partial = std::string(out) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (!file)
        return 3;
    for (int i = 0; i < argc; ++i)
        std::fprintf(file, "ARG %s\n", argv[i]);
    for (char** entry = environ; entry && *entry; ++entry)
        std::fprintf(file, "ENV %s\n", *entry);
    if (std::fclose(file) != 0 || std::rename(partial.c_str(), out) != 0)
        return 4;
    return 7;
}
