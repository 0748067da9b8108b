/*
 * Resolves each name Assimp asks for to a real path, judges that path and hands back a stream over
 * the opened file. Exists and Open both go through check, which yields a verdict with the
 * canonical path or a reason. Open then examines the descriptor it got before wrapping it in a
 * FileStream, which Close deletes. Refusals and outside reads share the set m_said, so a path gets
 * at most one line through it.
 */
#include "quelt_sdk/import/confined_io.h"

#include "core/system/tq_logging.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::quelt_sdk {

namespace {

// A real path, or empty when it does not resolve.
std::string realPath(std::string const& path)
{
    // realpath follows symbolic links and removes "..", so comparing the front of its result with
    // the folder is a real test of where the file lies.
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A material library, by its extension in any letter case.
bool materialLibrary(std::string const& path)
{
    std::size_t const dot = path.find_last_of('.');
    std::size_t const slash = path.find_last_of('/');
    // A dot that belongs to a directory is no extension: in "/lib.mtl/notes" the last dot comes
    // before the last slash.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mtl";
}

bool readOnlyMode(char const* mode)
{
    // "r" and "rb" pass; "r+", "w", "a" and a null mode do not.
    return mode && mode[0] == 'r' && !std::strchr(mode, '+') && !std::strchr(mode, 'w') && !std::strchr(mode, 'a');
}

// A read-only stream over one opened file.
class FileStream : public Assimp::IOStream {
public:
    // Takes ownership of file, which must not be null, since the destructor closes it.
    FileStream(std::FILE* file, std::uint64_t size) : m_file(file), m_size(size) {}
    ~FileStream() override { std::fclose(m_file); }

    size_t Read(void* buffer, size_t size, size_t count) override
    {
        // Counts whole items, as fread does: 10 bytes left, read as items of 4, give 2.
        return size == 0 || count == 0 ? 0 : std::fread(buffer, size, count, m_file);
    }
    size_t Write(void const*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        int const whence = origin == aiOrigin_SET ? SEEK_SET : origin == aiOrigin_CUR ? SEEK_CUR : SEEK_END;
        return ::fseeko(m_file, static_cast<off_t>(offset), whence) == 0 ? aiReturn_SUCCESS : aiReturn_FAILURE;
    }
    size_t Tell() const override
    {
        off_t const at = ::ftello(m_file);
        // ftello reports failure as -1, which would turn into a huge size_t if it were cast.
        return at < 0 ? 0 : static_cast<size_t>(at);
    }
    // The size measured when the file was opened; it does not follow later changes to the file.
    size_t FileSize() const override { return static_cast<size_t>(m_size); }
    void Flush() override {}

private:
    std::FILE* m_file;
    std::uint64_t m_size;
};

} // namespace

ConfinedIOSystem::ConfinedIOSystem(std::string const& folder) : m_folder(realPath(folder)) {}

ConfinedIOSystem::Verdict ConfinedIOSystem::check(char const* file, std::string& canonical, std::string& why) const
{
    // An unresolved folder ends here too. Without this test a relative name would be joined to an
    // empty folder and be looked up from "/".
    if (!file || !*file || m_folder.empty())
        return Verdict::missing;
    std::string const asked = file[0] == '/' ? std::string(file) : m_folder + "/" + file;
    canonical = realPath(asked);
    if (canonical.empty())
        return Verdict::missing;
    // Both tests look at the resolved path, so a link inside the folder is judged by its target:
    // "skin.mtl" linked to "/data/notes.txt" is outside and not a material library.
    bool const outside = !insideFolder(canonical, m_folder);
    if (outside && !materialLibrary(canonical)) {
        why = "it lies outside the model's folder " + m_folder;
        return Verdict::refused;
    }
    // Material libraries from outside skip only the folder rule; the file type and size limits
    // below hold for them as well.
    struct stat status{};
    if (::stat(canonical.c_str(), &status) != 0)
        return Verdict::missing;
    if (!S_ISREG(status.st_mode)) {
        why = "it is not a regular file";
        return Verdict::refused;
    }
    // A file of exactly 2147483648 bytes still passes.
    if (static_cast<std::uint64_t>(status.st_size) > maxFileBytes) {
        why = "it is larger than 2 GiB";
        return Verdict::refused;
    }
    // insert reports whether the path is new, so an Exists followed by an Open of the same file
    // logs one line.
    if (outside && m_said.insert(canonical).second)
        sayReadFromOutside(canonical, m_folder);
    return Verdict::allowed;
}

void ConfinedIOSystem::sayOnce(std::string const& canonical, std::string const& text) const
{
    // The canonical path is the key, so two spellings of one file share a single warning.
    if (m_said.insert(canonical).second)
        logWarning("%s", text.c_str());
}

void sayReadFromOutside(std::string const& canonical, std::string const& folder)
{
    logWarning("The model reads '%s', which lies outside its folder %s.", canonical.c_str(), folder.c_str());
}

bool insideFolder(std::string const& canonical, std::string const& folder)
{
    // The closing slash keeps "/a/model2/x" from counting as inside "/a/model". The root already
    // ends in one; adding another would give "//", which no file's canonical path starts with.
    std::string const inside = folder == "/" ? folder : folder + "/";
    return !folder.empty() && canonical.compare(0, inside.size(), inside) == 0;
}

bool ConfinedIOSystem::Exists(char const* file) const
{
    std::string canonical;
    std::string why;
    Verdict const verdict = check(file, canonical, why);
    // A missing file stays silent; only a refusal is logged.
    if (verdict == Verdict::refused)
        sayOnce(canonical, "The model may not read '" + canonical + "': " + why + ".");
    return verdict == Verdict::allowed;
}

Assimp::IOStream* ConfinedIOSystem::Open(char const* file, char const* mode)
{
    // Comes before any lookup, so a write request never touches the file system.
    if (!readOnlyMode(mode)) {
        logWarning("The model may not write '%s'.", file ? file : "");
        return nullptr;
    }
    std::string canonical;
    std::string why;
    Verdict const verdict = check(file, canonical, why);
    if (verdict == Verdict::refused)
        sayOnce(canonical, "The model may not read '" + canonical + "': " + why + ".");
    if (verdict != Verdict::allowed)
        return nullptr;
    // The checks ran on the resolved path; the descriptor is checked again,
    // so a file swapped in between is caught.
    int const fd = ::open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW makes open fail when the last part of the path has become a symbolic link since
    // it was resolved.
    if (fd < 0)
        return nullptr;
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > maxFileBytes) {
        ::close(fd);
        logWarning("The model may not read '%s': it changed while it was opened.", file);
        return nullptr;
    }
    std::FILE* const stream = ::fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds, so a failure leaves it to be closed
    // here; afterwards the FileStream's fclose closes both.
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    return new FileStream(stream, static_cast<std::uint64_t>(status.st_size));
}

void ConfinedIOSystem::Close(Assimp::IOStream* stream)
{
    // The virtual destructor of the stream closes the file, so the stream must not be used after
    // this.
    delete stream;
}

} // namespace tq::quelt_sdk
