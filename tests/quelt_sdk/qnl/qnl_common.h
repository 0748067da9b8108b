// Shared by the test node modules: exports with C names and default
// visibility, and a trace of libInit/libFree calls into the file named by
// QNL_TRACE (one word per line), which outlives the module.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QNL_EXPORT extern "C" __attribute__((visibility("default")))

inline void qnlTrace(char const* word)
{
    char const* const path = std::getenv("QNL_TRACE");
    if (!path || !*path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fputs(word, file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}
