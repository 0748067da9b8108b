// The one file replacement every writer of the library goes through (render
// states and scenes through FileReplacement, archives and what is unpacked
// from them, images): the hidden file's name, its permission bits while it
// is written, links at the target, and the name a writer that opens by name
// is given.

#include "core/io/tq_archive.h"
#include "core/io/tq_file_replace.h"
#include "core/io/tq_staged_file.h"
#include "core/io/tq_zip.h"

#include "io_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using tq::StagedFile;
using tq::String;
using tq::test::fileText;
using tq::test::putFile;
using tq_test::TempDir;

std::vector<std::string> entries(std::string const& dir)
{
    std::vector<std::string> names;
    for (auto const& entry : stdfs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned modeOf(std::string const& path)
{
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : ~0u;
}

// Writes text to target through the unit itself; the reason in error.
bool stage(std::string const& target, std::string const& text, std::string& error)
{
    StagedFile staged(target);
    return staged.open(error) && staged.writeAt(text.data(), text.size(), 0) && staged.commit(error);
}

bool replace(std::string const& target, std::string const& text, std::string& error)
{
    tq::FileReplacement replacement{String(target.c_str())};
    tq::File file;
    bool const ok = replacement.open(file, tq::File::Format::Binary) &&
                    file.write(text.data(), text.size(), tq::Compression::None) && file.close() &&
                    replacement.commit();
    error = replacement.error().buf();
    return ok;
}

// The longest name most file systems take is 255 bytes; the hidden file's
// marks must fit beside any name up to it, whatever its extension.
TEST(StagedFile, NamesUpToTheSystemsLimitAreWrittenByEveryWriter)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const source = dir.file("source.txt");
    putFile(source, std::string("packed"));
    std::string const packed = dir.file("packed.zip");
    ASSERT_TRUE(tq::fs::writeZip(String(packed.c_str()), tq::StringVector{String(source.c_str())}, nullptr));

    struct Writer {
        char const* what;
        std::function<bool(std::string const&, std::string&)> write;
        std::string expected; // the target's bytes after
    };
    std::vector<Writer> const writers = {
        {"the unit", [](std::string const& t, std::string& e) { return stage(t, "staged", e); }, "staged"},
        {"a file replacement", [](std::string const& t, std::string& e) { return replace(t, "replaced", e); },
         "replaced"},
        {"an archive's entry",
         [&](std::string const& t, std::string& e) {
             tq::impl::ZipReader zip;
             bool const ok = zip.open(String(packed.c_str())) && zip.extract(0, String(t.c_str()));
             e = zip.error().buf();
             return ok;
         },
         "packed"},
    };
    std::vector<std::string> const names = {
        "a." + std::string(200, 'x'),            // an extension of 201 bytes
        std::string(251, 'n') + ".qsi",          // 255 bytes
        "." + std::string(254, 'h'),             // hidden, no extension
        std::string(120, 'w') + "\xC3\xA9" + std::string(20, 'z') + ".qsx", // cut inside no character
    };
    for (Writer const& w : writers) {
        for (std::string const& name : names) {
            SCOPED_TRACE(std::string(w.what) + ", a name of " + std::to_string(name.size()) + " bytes");
            std::string const target = dir.file(name);
            std::string error;
            EXPECT_TRUE(w.write(target, error)) << error;
            EXPECT_EQ(fileText(target), w.expected);
            stdfs::remove(target);
        }
    }
    EXPECT_EQ(entries(dir.file("")), (std::vector<std::string>{"packed.zip", "source.txt"}));

    // An archive of such a name, written and read back.
    std::string const archive = dir.file("a." + std::string(200, 'x'));
    ASSERT_TRUE(tq::fs::writeZip(String(archive.c_str()), tq::StringVector{String(source.c_str())}, nullptr));
    tq::impl::ZipReader zip;
    EXPECT_TRUE(zip.open(String(archive.c_str()))) << zip.error().buf();
}

// What the write call sees of the file it writes, while it writes.
unsigned g_modeWhileWritten = 0;

long recordingWrite(int fd, void const* data, std::size_t bytes, std::int64_t offset)
{
    struct stat status = {};
    if (::fstat(fd, &status) == 0)
        g_modeWhileWritten = status.st_mode & 07777;
    return static_cast<long>(::pwrite(fd, data, bytes, static_cast<off_t>(offset)));
}

// A private file's new bytes are never readable by others: the hidden file
// has the old file's bits from the moment it exists, as the write sees it,
// and keeps them after the rename. Bits the umask would take away are kept
// too.
TEST(StagedFile, TheHiddenFileHasTheTargetsModeFromTheStart)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    mode_t const umask = ::umask(022);
    for (unsigned const mode : {0600u, 0640u, 0666u, 0755u}) {
        SCOPED_TRACE(std::to_string(mode));
        std::string const target = dir.file("private.qsi");
        putFile(target, std::string("old"));
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);

        g_modeWhileWritten = 0;
        tq::setStagedWrite(&recordingWrite);
        std::string error;
        bool const written = stage(target, "new", error);
        tq::setStagedWrite(nullptr);
        ASSERT_TRUE(written) << error;
        EXPECT_EQ(g_modeWhileWritten, mode);
        EXPECT_EQ(modeOf(target), mode);

        // The same for a file replacement, whose bytes go through a file of
        // its own: the hidden file, looked at between open and commit.
        tq::FileReplacement replacement{String(target.c_str())};
        tq::File file;
        ASSERT_TRUE(replacement.open(file, tq::File::Format::Binary)) << replacement.error().buf();
        EXPECT_EQ(modeOf(replacement.path().buf()), mode);
        ASSERT_TRUE(file.write(String("again")) && file.close());
        ASSERT_TRUE(replacement.commit()) << replacement.error().buf();
        EXPECT_EQ(modeOf(target), mode);
        stdfs::remove(target);
    }
    ::umask(umask);
}

// A link at the output path is followed, dangling or not, and stays a link;
// a file unpacked from an archive replaces whatever link stood at its name.
TEST(StagedFile, LinksAreWrittenThroughAndUnpackedFilesReplaceThem)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    stdfs::create_directories(dir.file("elsewhere"));
    struct Case {
        char const* what;
        std::vector<std::pair<std::string, std::string>> links; // name, what it leads to
        char const* output;
        char const* lands; // where the bytes end up
    };
    Case const cases[] = {
        {"dangling", {{"out.png", "real.png"}}, "out.png", "real.png"},
        {"dangling into another folder", {{"out.png", "elsewhere/real.png"}}, "out.png", "elsewhere/real.png"},
        {"a chain to nothing", {{"out.png", "mid.png"}, {"mid.png", "elsewhere/end.png"}}, "out.png",
         "elsewhere/end.png"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto const& [name, to] : c.links)
            stdfs::create_symlink(to, dir.file(name));
        std::string error;
        ASSERT_TRUE(stage(dir.file(c.output), "through", error)) << error;
        EXPECT_TRUE(stdfs::is_symlink(dir.file(c.output)));
        EXPECT_EQ(fileText(dir.file(c.lands)), "through");
        ASSERT_TRUE(replace(dir.file(c.output), "again", error)) << error;
        EXPECT_TRUE(stdfs::is_symlink(dir.file(c.output)));
        EXPECT_EQ(fileText(dir.file(c.lands)), "again");
        for (auto const& [name, to] : c.links)
            stdfs::remove(dir.file(name));
        stdfs::remove(dir.file(c.lands));
    }

    std::string const loop = dir.file("loop.png");
    stdfs::create_symlink("loop.png", loop);
    std::string error;
    EXPECT_FALSE(stage(loop, "never", error));
    EXPECT_NE(error.find("Too many levels of symbolic links"), std::string::npos) << error;
    stdfs::remove(loop);

    // Unpacked: the link goes, the file it led to stays as it was.
    std::string const victim = dir.file("elsewhere/victim.txt");
    putFile(victim, std::string("mine"));
    std::string const entry = dir.file("entry.txt");
    stdfs::create_symlink(victim, entry);
    StagedFile unpacked(entry, StagedFile::Existing::Replace);
    ASSERT_TRUE(unpacked.open(error)) << error;
    ASSERT_TRUE(unpacked.writeAt("unpacked", 8, 0));
    ASSERT_TRUE(unpacked.commit(error)) << error;
    EXPECT_FALSE(stdfs::is_symlink(entry));
    EXPECT_EQ(fileText(entry), "unpacked");
    EXPECT_EQ(fileText(victim), "mine");
}

// A writer that opens the file by name (TIFF's) is given the name of the
// descriptor already open: someone who swaps the hidden file's name for a
// link in a shared folder makes it write nowhere else.
TEST(StagedFile, TheNameGivenToWritersOpensTheFileAlreadyMade)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const victim = dir.file("victim.txt");
    putFile(victim, std::string("mine"));
    std::string const target = dir.file("shot.tif");

    StagedFile staged(target);
    std::string error;
    ASSERT_TRUE(staged.open(error)) << error;
    std::string const hidden = staged.path();
    ASSERT_EQ(::unlink(hidden.c_str()), 0);
    stdfs::create_symlink(victim, hidden);

    int const fd = ::open(staged.openedName().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0) << staged.openedName();
    ASSERT_EQ(::write(fd, "image", 5), 5);
    ::close(fd);
    EXPECT_EQ(fileText(victim), "mine");
    staged.discard();
}

} // namespace
