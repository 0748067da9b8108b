#include "imageio/staged_output.h"

#include "core/io/tq_staged_file.h"

#include <OpenImageIO/filesystem.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tq::imageio {

namespace {

// The image library's writers see the staged file through this: every
// write lands in it at the writer's position, and the first failure stays
// with the file.
class StagedProxy final : public OIIO::Filesystem::IOProxy {
public:
    explicit StagedProxy(StagedFile& file) : IOProxy(file.path(), Write), m_file(file) {}

    char const* proxytype() const override { return "staged"; }
    // The staged file is closed by its commit, after the writer is done.
    void close() override { m_mode = Closed; }
    bool seek(int64_t offset) override
    {
        if (offset < 0)
            return false;
        m_pos = offset;
        return true;
    }
    size_t read(void*, size_t) override { return 0; }
    size_t write(void const* data, size_t bytes) override
    {
        size_t const n = pwrite(data, bytes, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pwrite(void const* data, size_t bytes, int64_t offset) override
    {
        if (m_file.writeAt(data, bytes, offset))
            return bytes;
        error(m_file.error());
        return 0;
    }
    size_t size() const override { return static_cast<size_t>(m_file.size()); }

private:
    StagedFile& m_file;
};

// Whether the format's writer sends its bytes through a proxy soundly. The
// TIFF writer takes one but writes a file whose directory is incomplete when
// it carries a colour space (its EXIF directory is written where the proxy
// cannot place it): it opens the staged file itself, by the name of the
// descriptor already open (never by the hidden file's name, which another
// user of the folder could swap for a link); its own results and the flush
// of the commit say that a write failed, and writerFailure says why.
bool takesProxy(OIIO::ImageOutput& out)
{
    return out.supports("ioproxy") && std::string(out.format_name()) != "tiff";
}

// A stride past the end of what a writer left, so that the probe below
// lands in a block the file does not hold yet.
constexpr std::int64_t kProbeStride = 1 << 16;

// Why a writer that opened the staged file by its descriptor's name failed.
// Its own message names that name ("/proc/self/fd/3"), not the file, and a
// full disk reaches it as "Could not open" or "Write error" at best. One
// byte written beyond its end, in a block the file must be given, meets the
// disk as the writer did: its refusal ("No space left on device") is the
// reason. The file is discarded either way. When the byte goes in, the
// failure was the writer's own: its message, naming the file. A device
// written in place gets no byte the writer did not send.
std::string writerFailure(StagedFile& staged, std::string message, std::string const& target)
{
    struct stat status = {};
    if (staged.descriptor() >= 0 && ::fstat(staged.descriptor(), &status) == 0 && S_ISREG(status.st_mode)) {
        char const byte = 0;
        std::int64_t const beyond = (static_cast<std::int64_t>(status.st_size) / kProbeStride + 1) * kProbeStride;
        if (!staged.writeAt(&byte, 1, beyond))
            return staged.error();
    }
    std::string const opened = staged.openedName();
    for (std::size_t at = message.find(opened); !opened.empty() && at != std::string::npos;
         at = message.find(opened, at + target.size()))
        message.replace(at, opened.size(), target);
    return message;
}

} // namespace

WriteStep writeStaged(std::string const& path, OIIO::ImageSpec const& header, OIIO::TypeDesc type,
                      void const* pixels, std::string& error)
{
    // Declared in this order so that the writer, which may still write
    // while it is destroyed, goes before its proxy and the file.
    StagedFile staged(path);
    std::optional<StagedProxy> proxy;
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    if (!out)
        return WriteStep::Create;
    if (!staged.open(error))
        return WriteStep::Open;
    proxy.emplace(staged);
    if (takesProxy(*out))
        out->set_ioproxy(&*proxy);

    // A failed write of the file is said as one, whichever step of the
    // writer ran into it, and says more than the writer's own message.
    auto failedAt = [&](WriteStep step) {
        if (!takesProxy(*out) && staged.error().empty())
            error = writerFailure(staged, out->geterror(true), path);
        std::string const written = staged.error();
        if (!written.empty())
            error = written;
        else if (takesProxy(*out))
            error = out->geterror(true);
        return !written.empty() ? WriteStep::Write : step;
    };
    std::string const name = takesProxy(*out) ? staged.path() : staged.openedName();
    if (!out->open(name, header, OIIO::ImageOutput::Create))
        return failedAt(WriteStep::Open);
    if (!out->write_image(type, pixels) || !staged.error().empty())
        return failedAt(WriteStep::Write);
    if (!out->close() || !staged.error().empty())
        return failedAt(WriteStep::Close);
    if (!staged.commit(error))
        return WriteStep::Close;
    return WriteStep::Done;
}

bool writeBufferStaged(std::string const& path, OIIO::ImageBuf& buffer, std::string& error)
{
    StagedFile staged(path);
    if (!staged.open(error))
        return false;
    StagedProxy proxy(staged);
    std::unique_ptr<OIIO::ImageOutput> const probe = OIIO::ImageOutput::create(path);
    bool const proxied = probe && takesProxy(*probe);
    if (proxied)
        buffer.set_write_ioproxy(&proxy);
    // The format is the target's: the name written may have no extension.
    std::string const format = probe ? probe->format_name() : std::string();
    bool const written =
        buffer.write(proxied ? staged.path() : staged.openedName(), OIIO::TypeUnknown, format);
    if (proxied)
        buffer.set_write_ioproxy(nullptr);
    if (!written && !proxied && staged.error().empty())
        error = writerFailure(staged, buffer.geterror(true), path);
    std::string const failure = staged.error();
    if (!written || !failure.empty()) {
        if (!failure.empty())
            error = failure;
        else if (proxied)
            error = buffer.geterror(true);
        return false;
    }
    buffer.geterror(true); // the result says it
    return staged.commit(error);
}

} // namespace tq::imageio
