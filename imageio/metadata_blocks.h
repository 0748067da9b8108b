#pragma once

// Where the image library's readers find the metadata blocks of JPEG, PNG
// and PSD files (XMP packets, Exif directories), walked as those readers
// and their decoders walk the files, so that a check of a block's content
// looks at what the library would be handed and at nothing else.

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tq::imageio {

inline bool startsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

// A file read at the offsets its own fields give, none of them trusted to
// lie inside it.
class FileBytes {
public:
    explicit FileBytes(std::ifstream& in);

    std::uint64_t size() const { return m_size; }
    bool holds(std::uint64_t at, std::uint64_t bytes) const { return at <= m_size && bytes <= m_size - at; }

    // The `bytes` bytes at `at`; nothing when the file ends first.
    std::optional<std::string> read(std::uint64_t at, std::uint64_t bytes);

    // The unsigned number of `bytes` bytes (at most 8) at `at`.
    std::optional<std::uint64_t> number(std::uint64_t at, std::size_t bytes, bool littleEndian);

private:
    std::ifstream& m_in;
    std::uint64_t m_size = 0;
};

// Each APP1 segment of a JPEG file, read from just past its start-of-image
// marker up to the first scan, its data in file order; `use` returns false
// to stop.
void forEachJpegApp1(std::ifstream& in, std::function<bool(std::string_view data)> const& use);

// The chunks of a PNG file, read from just past its signature up to IEND.
// `wanted` sees each chunk's type and, for a text chunk (tEXt, zTXt, iTXt),
// its keyword; the data of a chunk it wants is handed to `use` (for a text
// chunk the text as the decoder hands it on, inflated; a text chunk the
// decoder drops never reaches `use`). `use` returns false to stop.
void forEachPngChunk(std::ifstream& in, std::function<bool(std::string_view type, std::string_view keyword)> const& wanted,
                     std::function<bool(std::string_view type, std::string_view data)> const& use);

// The PSD file's image resource blocks, in file order, each by its number,
// where its data starts and the length its header gives (not checked
// against the file); `use` returns false to stop.
void forEachPsdResource(FileBytes& file,
                        std::function<bool(std::uint64_t number, std::uint64_t dataAt, std::uint64_t length)> const& use);

// The PNG decoder the library uses keeps no more of an ancillary chunk
// than this, raw or inflated (its default, which the library's reader
// leaves as it is): a longer one is dropped, or ends the reading.
inline constexpr std::size_t kPngChunkLimit = 8000000;

} // namespace tq::imageio
