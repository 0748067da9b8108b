// The record of one referenced file, the text of a chain of them, and the
// progress callback of a nested read.

#include "nodes/reference/ref_info.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Fills the full path only and leaves fileName empty, so the names printRefs gives below must come
// from the path.
RefInfo named(char const* path)
{
    RefInfo info;
    info.fullPath = tq::String(path);
    return info;
}

TEST(RefInfo, ChainsReadAsTheirFileNames)
{
    struct Case {
        std::vector<char const*> paths;
        char const* text;
    };
    // No file gives an empty text, one gives its name without an arrow, and a file that comes back
    // is printed again, as a cycle needs: a.qsx, b.qsx, a.qsx.
    Case const cases[] = {
        {{}, ""},
        {{"/scenes/a.qsx"}, "a.qsx"},
        {{"/scenes/a.qsx", "/scenes/sub/b.qsx", "/scenes/a.qsx"}, "a.qsx -> b.qsx -> a.qsx"},
    };
    for (Case const& c : cases) {
        tq::ds::Vector<RefInfo> chain;
        for (char const* path : c.paths)
            chain.push_back(named(path));
        EXPECT_EQ(std::string(printRefs(chain).buf()), c.text);
    }
}

TEST(RefInfo, DescribesAFileOrItsAbsence)
{
    tq_test::TempDir tmp("refinfo");
    std::string const file = tmp.file("x.qsa");
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The file stays empty: only its presence, time and name are looked at, never its contents.
    std::fclose(f);

    RefInfo const there = RefInfo::of(tq::String(file.c_str()));
    EXPECT_TRUE(there.exists);
    EXPECT_NE(there.mtime, 0);
    EXPECT_EQ(std::string(there.fullPath.buf()), file);
    EXPECT_EQ(std::string(there.fileName.buf()), "x.qsa");

    // A missing file still gets both names, so a message can name it; only exists tells it apart.
    RefInfo const gone = RefInfo::of(tq::String((tmp.path() + "/gone.qsa").c_str()));
    EXPECT_FALSE(gone.exists);
    EXPECT_EQ(std::string(gone.fullPath.buf()), tmp.path() + "/gone.qsa");
    EXPECT_EQ(std::string(gone.fileName.buf()), "gone.qsa");

    RefInfo const none;
    EXPECT_FALSE(none.exists);
    EXPECT_EQ(none.mtime, 0);
    EXPECT_TRUE(none.fullPath.isEmpty() && none.fileName.isEmpty());
}

TEST(RefInfo, ProgressTextsReachTheLogLiterally)
{
    tq_test::LogCapture log;
    RefProgress progress;
    // The percent signs would be taken as conversions if the text were used as a format, so
    // finding them unchanged shows it is passed as plain data.
    progress.onProgress(tq::String("reading %s at %d"), 0.5);
    EXPECT_TRUE(log.contains("reading %s at %d")) << log.all();
}

} // namespace
