// Softimage PIC files: a sound one reads through the image library with the
// pixels it holds; ones whose runs or channel packets its reader would
// write past the row on, or give up on (after which it uses the file it
// closed), are refused with the reason. The files are made byte by byte.

#include "imageio/softimage_layout.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

void putBig(std::string& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + std::size_t(i)] = char((value >> (8 * (count - 1 - i))) & 0xFF);
}

std::string bytesOf(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes += char(v);
    return bytes;
}

// Packet fields: chained, bits a sample, encoding, channels.
using Packet = std::array<int, 4>;
constexpr int kPure = 1, kMixed = 2;
constexpr int kRgb = 0xE0, kAlpha = 0x10;

// The 104-byte header (version 1, no comment, "PICT", the sides, a square
// pixel ratio, full frames), the packets, then the rows as stored.
std::string pic(int width, int height, std::vector<Packet> const& packets, std::string const& rows)
{
    std::string bytes(104, '\0');
    putBig(bytes, 0, 0x5380F634, 4);
    putBig(bytes, 4, 0x3F800000, 4);
    bytes.replace(88, 4, "PICT");
    putBig(bytes, 92, std::uint32_t(width), 2);
    putBig(bytes, 94, std::uint32_t(height), 2);
    putBig(bytes, 96, 0x3F800000, 4);
    putBig(bytes, 100, 3, 2);
    for (Packet const& p : packets)
        bytes += bytesOf({p[0], p[1], p[2], p[3]});
    return bytes + rows;
}

// 4 x 2 pixels: red, green and blue in mixed runs, then alpha in pure runs.
// The top row copies four colours and repeats one alpha; the bottom row
// repeats one colour and two alphas.
std::vector<Packet> const kTwoPackets = {{1, 8, kMixed, kRgb}, {0, 8, kPure, kAlpha}};
std::string const kTopColours = bytesOf({3, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
std::string const kTopAlpha = bytesOf({4, 200});
std::string const kBottomColours = bytesOf({127 + 4, 1, 2, 3});
std::string const kBottomAlpha = bytesOf({1, 10, 3, 250});
std::vector<unsigned char> const kPixels = {10, 20, 30, 200, 40, 50, 60, 200, 70, 80, 90, 200, 100, 110, 120, 200,
                                            1,  2,  3,  10,  1,  2,  3,  250, 1,  2,  3,  250, 1,   2,   3,   250};

std::string write(tq_test::TempDir const& dir, char const* name, std::string const& bytes)
{
    std::string const path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(SoftimageLayout, SoundFilePassesAndReadsAsStored)
{
    tq_test::TempDir dir;
    std::string const path =
        write(dir, "sound.pic", pic(4, 2, kTwoPackets, kTopColours + kTopAlpha + kBottomColours + kBottomAlpha));
    EXPECT_EQ(tq::imageio::softimageRefusal(path), "");
    auto input = OIIO::ImageInput::open(path);
    ASSERT_NE(input, nullptr) << OIIO::geterror();
    ASSERT_EQ(input->spec().nchannels, 4);
    std::vector<unsigned char> pixels(kPixels.size());
    ASSERT_TRUE(input->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, pixels.data())) << input->geterror();
    EXPECT_EQ(pixels, kPixels);
}

// Repeats past the row, packets whose samples or channels the row laid out
// by all packets has no room for, and rows the reader gives up on are
// refused; packets it reads nothing of are left to it.
TEST(SoftimageLayout, RowsTheReaderWouldOverrunAreRefused)
{
    std::string const top = kTopColours + kTopAlpha;
    struct Case {
        char const* name;
        std::string bytes;
        char const* refusal; // a part of it; nullptr when the file passes
        char const* consequence = "would write past its buffer on.";
    };
    char const* const givesUp = "would give up reading and then end the process on.";
    Case const cases[] = {
        {"mixed repeat past the row", pic(4, 2, kTwoPackets, top + bytesOf({127 + 5, 1, 2, 3}) + kBottomAlpha),
         "whose row 1 repeats, in channel packet 1, a pixel 5 times from pixel 0, past the row's 4"},
        {"long repeat past the row", pic(4, 2, kTwoPackets, bytesOf({128, 1, 0, 1, 2, 3}) + kTopAlpha),
         "whose row 0 repeats, in channel packet 1, a pixel 256 times from pixel 0, past the row's 4"},
        {"pure repeat past the row", pic(4, 2, kTwoPackets, kTopColours + bytesOf({2, 9, 3, 9})),
         "whose row 0 repeats, in channel packet 2, a pixel 3 times from pixel 2, past the row's 4"},
        {"wider samples than the row's",
         pic(4, 1, {{1, 16, kMixed, kRgb}, {0, 8, kPure, kAlpha}}, bytesOf({3}) + std::string(24, '\x40')),
         "whose channel packet 1, of 16-bit samples of red, green and blue, places pixel 2 of row 0 past that "
         "row's 16 bytes (4 pixels of 4 channels of 1 byte, by the last packet)"},
        {"alpha alone", pic(4, 1, {{0, 8, kMixed, kAlpha}}, bytesOf({3, 1, 2, 3, 4})),
         "whose channel packet 1, of 8-bit samples of alpha, places pixel 1 of row 0 past that row's 4 bytes"},
        {"file ends before the repeated pixel", pic(4, 2, kTwoPackets, top + bytesOf({127 + 5})),
         "whose file ends in row 1, in channel packet 1, of its 2", givesUp},
        {"pure runs of pixels of 3 bytes", pic(4, 1, {{0, 8, kPure, kRgb}}, bytesOf({4, 1, 2, 3})),
         "whose channel packet 1 holds pixels of 3 bytes in pure runs", givesUp},
        {"packets the reader reads nothing of", pic(4, 1, {{0, 8, 0, kRgb}}, bytesOf({200, 1, 2, 3})), nullptr},
    };
    tq_test::TempDir dir;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const why = tq::imageio::softimageRefusal(write(dir, "image.pic", c.bytes));
        if (c.refusal == nullptr) {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_EQ(why.rfind("The file reads as a Softimage PIC image ", 0), 0u) << why;
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        EXPECT_NE(why.find(std::string("which the image library's Softimage reader, tried on any file that starts so "
                                       "whatever its name, ") +
                           c.consequence),
                  std::string::npos)
            << why;
    }
}
