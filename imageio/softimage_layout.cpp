// A Softimage PIC file's pixels decoded as the image library's reader
// decodes them, to find where it would write past the row it fills. That
// reader lays out a row by the channels of all its packets and the sample
// size of the last one, then writes each packet's values by the packet's
// own sample size and channel bits, and repeats a run for as many pixels as
// its count says, wherever the row ends. When it gives up on a row, it
// closes the file and then uses it: a file that ends early ends the
// process. Nothing is written here: the file is walked once, every step of
// the walk consuming at least one of its bytes, and of the packets only the
// ones the reader decodes are kept, in 8 bytes each, so time and memory
// are bounded by the file.

#include "imageio/softimage_layout.h"

#include "imageio/byte_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

namespace tq::imageio {

namespace {

// The header is 104 bytes, big-endian: the mark, a version, an 80-byte
// comment, "PICT", then the width and height in 16 bits each. Channel
// packets of 4 bytes follow it, as long as each says another is chained to
// it: chained, bits a sample, encoding, channels (red 0x80, green 0x40,
// blue 0x20, alpha 0x10).
constexpr std::size_t kHeadBytes = 104;
constexpr std::uint32_t kMark = 0x5380F634;
constexpr std::size_t kWidthAt = 92;
constexpr std::size_t kHeightAt = 94;
constexpr std::size_t kPacketBytes = 4;
constexpr unsigned kRed = 0x80, kGreen = 0x40, kBlue = 0x20, kAlpha = 0x10;
constexpr unsigned kChannelBits[] = {kRed, kGreen, kBlue, kAlpha};
constexpr char const* kChannelNames[] = {"red", "green", "blue", "alpha"};
// The reader tests the encoding's bits, the pure-run bit first; of neither
// it reads nothing for the packet (its test for uncompressed data is of
// no bit, and never holds).
constexpr unsigned kPureRuns = 1;
constexpr unsigned kMixedRuns = 2;
// Its row holds samples of 2 bytes when the last packet's are of 16 bits,
// of 1 byte otherwise.
constexpr unsigned kWideSampleBits = 16;
// Mixed runs: a count below 128 copies that many plus one pixels, clipped
// to the row; 128 repeats one pixel as often as the 16 bits after it say,
// and any higher count that count less 127 times. Neither repeat is
// clipped.
constexpr unsigned kRepeatFrom = 128;
constexpr unsigned kLongRepeat = 128;
constexpr unsigned kShortRepeatBias = 127;

char const* plural(std::uint64_t n)
{
    return n == 1 ? "" : "s";
}

enum class Encoding { None, PureRuns, MixedRuns };

// A packet the reader decodes, as the file holds it.
struct StoredPacket {
    std::uint32_t number; // from 1, in the file's order
    unsigned char bits;
    unsigned char type;
    unsigned char channelBits;
};

struct Packet {
    unsigned number = 0;
    unsigned bits = 0;
    Encoding encoding = Encoding::None;
    unsigned channels[4] = {}; // 0 red to 3 alpha, in the reader's order
    std::size_t channelCount = 0;
    std::uint64_t sampleBytes = 0;
    std::uint64_t pixelBytes = 0;
    // Of the row: its bytes, and those of a pixel of the packet's samples.
    std::uint64_t rowBytes = 0;
    std::uint64_t stride = 0;
    // The first pixel at which a value of the packet lies past the row,
    // counting on past the row's width as unclipped repeats do.
    std::uint64_t firstPastRow = 0;
};

// The file's bytes from its start, read one at a time or passed over.
class Bytes {
public:
    Bytes(std::ifstream& in, std::uint64_t size) : m_in(in), m_size(size) {}

    std::uint64_t left() const { return m_size - m_at; }

    bool next(unsigned& byte)
    {
        if (m_at >= m_size)
            return false;
        if (m_seek) {
            m_in.clear();
            m_in.seekg(std::streamoff(m_at));
            m_seek = false;
        }
        int const c = m_in.get();
        if (c == std::char_traits<char>::eof())
            return false;
        byte = unsigned(c);
        ++m_at;
        return true;
    }

    bool skip(std::uint64_t count)
    {
        if (count > left())
            return false;
        m_at += count;
        m_seek = m_seek || count > 0;
        return true;
    }

private:
    std::ifstream& m_in;
    std::uint64_t m_size;
    std::uint64_t m_at = 0;
    bool m_seek = true;
};

struct Fault {
    std::uint32_t row;
    unsigned packet;
    std::uint64_t from;  // the run's first pixel
    std::uint64_t count; // its pixels
    std::uint64_t pixel; // the first pixel written past the row
};

// Why the reader gives up on a row: the file ends within it, or a pure run
// of pixels of more than 1 byte.
enum class Stop { None, FileEnds, WidePureRun };

// One packet of one row. Nothing when the reader decodes it within the row,
// and `stopped` set when it gives up on it, reading no further.
std::optional<Fault> decodePacket(Bytes& bytes, Packet const& packet, std::uint32_t row, std::uint64_t width,
                                  Stop& stopped)
{
    auto past = [&](std::uint64_t from, std::uint64_t count, std::uint64_t pixel) {
        return Fault{row, packet.number, from, count, pixel};
    };
    std::uint64_t done = 0;
    while (done < width) {
        unsigned code = 0;
        if (!bytes.next(code)) {
            stopped = Stop::FileEnds;
            return std::nullopt;
        }
        std::uint64_t repeats = 0;
        if (packet.encoding == Encoding::PureRuns) {
            // The reader compares the number of whole pixels it read with
            // the bytes of one: it goes on only with pixels of 1 byte, or of
            // none, read from nothing.
            if (packet.pixelBytes > 1 || !bytes.skip(packet.pixelBytes)) {
                stopped = packet.pixelBytes > 1 ? Stop::WidePureRun : Stop::FileEnds;
                return std::nullopt;
            }
            repeats = code;
        } else if (code < kRepeatFrom) {
            std::uint64_t const count = std::min<std::uint64_t>(code + 1, width - done);
            std::uint64_t const need = count * packet.pixelBytes;
            // Its values are read and placed a byte at a time, each sample's
            // last byte first, so the first value past the row is placed as
            // soon as the file holds its first byte.
            if (packet.pixelBytes > 0 && done + count > packet.firstPastRow) {
                std::uint64_t const x = std::max(done, packet.firstPastRow);
                std::size_t c = 0;
                while (x * packet.stride + (packet.channels[c] + 1) * packet.sampleBytes <= packet.rowBytes)
                    ++c;
                std::uint64_t const byteInRun = (x - done) * packet.pixelBytes + c * packet.sampleBytes;
                if (byteInRun < bytes.left())
                    return past(done, count, x);
            }
            if (!bytes.skip(need)) {
                stopped = Stop::FileEnds;
                return std::nullopt;
            }
            done += count;
            continue;
        } else {
            if (code == kLongRepeat) {
                unsigned high = 0, low = 0;
                if (!bytes.next(high) || !bytes.next(low)) {
                    stopped = Stop::FileEnds;
                    return std::nullopt;
                }
                repeats = high << 8 | low;
            } else {
                repeats = code - kShortRepeatBias;
            }
            if (!bytes.skip(packet.pixelBytes)) {
                stopped = Stop::FileEnds;
                return std::nullopt;
            }
        }
        if (repeats > 0 && packet.pixelBytes > 0 && done + repeats > packet.firstPastRow)
            return past(done, repeats, std::max(done, packet.firstPastRow));
        done += repeats;
    }
    return std::nullopt;
}

Encoding encodingOf(unsigned type)
{
    return (type & kPureRuns) != 0 ? Encoding::PureRuns : (type & kMixedRuns) != 0 ? Encoding::MixedRuns : Encoding::None;
}

// Value c of pixel x ends at (x x channels + c + 1) x the packet's sample
// bytes into the row; the packet's last channel reaches furthest.
Packet laidOut(StoredPacket const& stored, std::uint64_t rowChannels, std::uint64_t rowBytes)
{
    Packet packet;
    packet.number = stored.number;
    packet.bits = stored.bits;
    packet.encoding = encodingOf(stored.type);
    for (unsigned c = 0; c < 4; ++c) {
        if ((stored.channelBits & kChannelBits[c]) != 0)
            packet.channels[packet.channelCount++] = c;
    }
    packet.sampleBytes = packet.bits / 8;
    packet.pixelBytes = packet.sampleBytes * packet.channelCount;
    packet.rowBytes = rowBytes;
    packet.stride = packet.sampleBytes * rowChannels;
    if (packet.pixelBytes > 0) {
        std::uint64_t const reach = (std::uint64_t(packet.channels[packet.channelCount - 1]) + 1) * packet.sampleBytes;
        packet.firstPastRow = reach > rowBytes ? 0 : (rowBytes - reach) / packet.stride + 1;
    }
    return packet;
}

std::string channelList(Packet const& packet)
{
    std::string list;
    for (std::size_t i = 0; i < packet.channelCount; ++i) {
        if (i > 0)
            list += i + 1 == packet.channelCount ? " and " : ", ";
        list += kChannelNames[packet.channels[i]];
    }
    return list;
}

constexpr char const* kPastRow = "would write past its buffer on";
constexpr char const* kGivesUp = "would give up reading and then end the process on";

std::string refusal(std::string const& what, char const* consequence)
{
    return "The file reads as a Softimage PIC image " + what +
           ", which the image library's Softimage reader, tried on any file that starts so whatever its name, " +
           consequence + ".";
}

} // namespace

std::string softimageRefusal(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[kHeadBytes] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || bigEndian32(head) != kMark)
        return std::string();
    in.seekg(0, std::ios::end);
    std::uint64_t const fileBytes = std::uint64_t(std::max<std::streamoff>(in.tellg(), 0));
    std::uint64_t const width = bigEndian16(head + kWidthAt);
    std::uint32_t const height = bigEndian16(head + kHeightAt);

    // The packets, each of 4 bytes of the file, until one is not chained;
    // the reader refuses a file that ends first.
    std::vector<StoredPacket> decoded;
    std::uint64_t packets = 0;
    std::uint64_t channels = 0;
    unsigned lastBits = 0;
    in.clear();
    in.seekg(std::streamoff(kHeadBytes));
    for (bool chained = true; chained;) {
        unsigned char b[kPacketBytes] = {};
        if (!in.read(reinterpret_cast<char*>(b), sizeof b))
            return std::string();
        ++packets;
        chained = b[0] != 0;
        lastBits = b[1];
        for (unsigned bit : kChannelBits)
            channels += (b[3] & bit) != 0 ? 1 : 0;
        if (encodingOf(b[2]) != Encoding::None)
            decoded.push_back({std::uint32_t(packets), b[1], b[2], b[3]});
    }
    // The library reads no row of an image without pixels or channels.
    if (width == 0 || height == 0 || channels == 0 || decoded.empty())
        return std::string();
    std::uint64_t const rowSampleBytes = lastBits == kWideSampleBits ? 2 : 1;
    std::uint64_t const rowBytes = width * channels * rowSampleBytes;

    Bytes bytes(in, fileBytes);
    bytes.skip(kHeadBytes + kPacketBytes * packets);
    for (std::uint32_t row = 0; row < height; ++row) {
        for (StoredPacket const& stored : decoded) {
            Packet const packet = laidOut(stored, channels, rowBytes);
            Stop stopped = Stop::None;
            std::optional<Fault> const fault = decodePacket(bytes, packet, row, width, stopped);
            if (fault) {
                if (fault->from + fault->count > width)
                    return refusal(formatted("whose row %u repeats, in channel packet %u, a pixel %llu times from "
                                             "pixel %llu, past the row's %llu",
                                             fault->row, fault->packet, static_cast<unsigned long long>(fault->count),
                                             static_cast<unsigned long long>(fault->from),
                                             static_cast<unsigned long long>(width)),
                                   kPastRow);
                return refusal(formatted("whose channel packet %u, of %u-bit samples of %s, places pixel %llu of "
                                         "row %u past that row's %llu bytes (%llu pixel%s of %llu channel%s of %llu "
                                         "byte%s, by the last packet)",
                                         fault->packet, packet.bits, channelList(packet).c_str(),
                                         static_cast<unsigned long long>(fault->pixel), fault->row,
                                         static_cast<unsigned long long>(rowBytes),
                                         static_cast<unsigned long long>(width), plural(width),
                                         static_cast<unsigned long long>(channels), plural(channels),
                                         static_cast<unsigned long long>(rowSampleBytes), plural(rowSampleBytes)),
                               kPastRow);
            }
            // It then closes the file and goes on to note where the next
            // row starts, in the file it closed.
            if (stopped == Stop::FileEnds)
                return refusal(formatted("whose file ends in row %u, in channel packet %u, of its %u", row,
                                         packet.number, height),
                               kGivesUp);
            if (stopped == Stop::WidePureRun)
                return refusal(formatted("whose channel packet %u holds pixels of %llu bytes in pure runs", packet.number,
                                         static_cast<unsigned long long>(packet.pixelBytes)),
                               kGivesUp);
        }
    }
    return std::string();
}

} // namespace tq::imageio
