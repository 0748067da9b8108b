// JPEG files whose colour profile sends the image library's decoding of it
// past the profile's end: refused with the reason, while sound profiles,
// and damage the library catches itself, are handed on and open. The
// profiles are made byte by byte here and stored in APP2 segments spliced
// into a small JPEG the library writes.

#include "imageio/jpeg_layout.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using tq::imageio::jpegIccRefusal;

// Writes over bytes already there and never grows the string, so at + count must stay within its
// size. The most significant byte goes first: 208 in four bytes becomes 00 00 00 D0.
void putBig(std::string& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + std::size_t(i)] = char((value >> (8 * (count - 1 - i))) & 0xFF);
}

std::string write(tq_test::TempDir const& dir, std::string const& name, std::string const& bytes)
{
    std::string const path = dir.file(name.c_str());
    // The stream is a temporary, flushed and closed at the end of this statement, so the file is
    // complete before its path is handed to a reader.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string readAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 208-byte profile: the 128-byte header (its size at 0, "acsp" at 36),
// a count of two tags and their entries, then a 'desc' tag of type "desc"
// at 156 and a 'cprt' tag of type "mluc" at 176 with one English record
// pointing 28 bytes in, at "hi" in UTF-16.
constexpr std::size_t kProfileBytes = 208;
constexpr std::size_t kTagCountAt = 128;
// The two 12-byte entries (signature, offset, length) follow the four-byte count: 132 to 144 and
// 144 to 156, where the first tag's data starts.
constexpr std::size_t kDescEntry = 132;
constexpr std::size_t kCprtEntry = 144;
constexpr std::size_t kEntryOffset = 4;
constexpr std::size_t kEntryLength = 8;
constexpr std::size_t kDescAt = 156;
constexpr std::size_t kCprtAt = 176;
// The offset stored here counts from the start of the tag, not of the profile: 176 + 28 = 204, so
// the four bytes of text end exactly at 208.
constexpr std::size_t kEnglishOffsetAt = kCprtAt + 24;

std::string soundProfile()
{
    // Starts at full size and zeroed. Each replace below puts in as many bytes as it takes out,
    // which keeps every later offset true.
    std::string p(kProfileBytes, '\0');
    putBig(p, 0, kProfileBytes, 4);
    p.replace(12, 12, "mntrRGB XYZ ");
    p.replace(36, 4, "acsp");
    putBig(p, kTagCountAt, 2, 4);
    auto entry = [&](std::size_t at, char const* signature, std::size_t offset, std::size_t length) {
        p.replace(at, 4, signature);
        putBig(p, at + kEntryOffset, std::uint32_t(offset), 4);
        putBig(p, at + kEntryLength, std::uint32_t(length), 4);
    };
    entry(kDescEntry, "desc", kDescAt, kCprtAt - kDescAt);
    entry(kCprtEntry, "cprt", kCprtAt, kProfileBytes - kCprtAt);
    p.replace(kDescAt, 4, "desc");
    // The text's length counts its closing zero: five letters and the zero already in the buffer
    // make 6.
    putBig(p, kDescAt + 8, 6, 4);
    p.replace(kDescAt + 12, 5, "quelt");
    p.replace(kCprtAt, 4, "mluc");
    putBig(p, kCprtAt + 8, 1, 4);  // records
    putBig(p, kCprtAt + 12, 12, 4); // record size
    p.replace(kCprtAt + 16, 4, "enUS");
    putBig(p, kCprtAt + 20, 4, 4);
    putBig(p, kEnglishOffsetAt, 28, 4);
    // The explicit length is needed because the text starts with a zero byte. As a plain literal
    // it would count as empty, and the replace would shorten the profile by four bytes.
    p.replace(kCprtAt + 28, 4, std::string("\0h\0i", 4));
    return p;
}

// The profile with big-endian fields, each at its offset, set.
std::string damaged(std::vector<std::pair<std::size_t, std::uint32_t>> const& fields)
{
    std::string p = soundProfile();
    for (auto const& [at, value] : fields)
        putBig(p, at, value, 4);
    return p;
}

std::string damaged(std::size_t at, std::uint32_t value)
{
    return damaged({{at, value}});
}

// Changes the type stored in the tag's own data and the length in its entry, while the signature
// in the entry stays. A 'cprt' entry can thus lead to data of type "text". The type must be four
// characters long, or everything after it moves.
std::string withType(std::size_t tagAt, char const* type, std::size_t entry, std::uint32_t length)
{
    std::string p = damaged(entry + kEntryLength, length);
    p.replace(tagAt, 4, type);
    return p;
}

// An APP2 segment's content: the name, then sequence and count.
std::string iccSegment(std::string const& part, int sequence, int count)
{
    // The length of 12 keeps the name's closing zero, which is part of it. With the sequence and
    // count bytes, 14 bytes come before the profile's part.
    return std::string("ICC_PROFILE\0", 12) + char(sequence) + char(count) + part;
}

// A 4 x 4 grey JPEG as the library writes it, with `icc` as its profile
// when not empty.
std::string libraryJpeg(tq_test::TempDir const& dir, std::string const& icc = {})
{
    std::string const path = dir.file("written.jpg");
    OIIO::ImageSpec spec(4, 4, 3, OIIO::TypeDesc::UINT8);
    if (!icc.empty())
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(icc.size())), icc.data());
    std::vector<unsigned char> pixels(4 * 4 * 3, 128);
    auto out = OIIO::ImageOutput::create(path);
    // The calls run in order and stop at the first failure. The close must come before the read
    // below, or the file might not be complete.
    EXPECT_TRUE(out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) &&
                out->close());
    return readAll(path);
}

// `jpeg` with `segments` stored as APP2 segments right after its mark.
std::string withApp2(std::string jpeg, std::vector<std::string> const& segments)
{
    std::string inserted;
    for (std::string const& s : segments) {
        std::string head("\xFF\xE2\0\0", 4);
        // A JPEG segment's length counts its own two bytes but not the two of the marker. The
        // sound profile in one segment gives 208 + 14 + 2 = 224.
        putBig(head, 2, std::uint32_t(s.size() + 2), 2);
        inserted += head + s;
    }
    // Offset 2 is just past the FF D8 that opens a JPEG. The segments keep the order of the list,
    // which lets a case store them out of sequence.
    return jpeg.insert(2, inserted);
}

bool libraryOpens(std::string const& path)
{
    auto in = OIIO::ImageInput::open(path);
    return in && in->spec().width == 4;
}

struct Case {
    char const* name;
    std::vector<std::string> segments;
    // Where empty, the file is handed on and the library must open it.
    char const* refusal;
};

std::vector<Case> cases()
{
    std::string const sound = soundProfile();
    std::string const shortText = withType(kCprtAt, "text", kCprtEntry, 3);
    // The cut falls at 104, inside the header, so the tag table and both tags lie in the second
    // part. Their offsets count from the profile's start and fit only once the parts are joined.
    std::size_t const half = sound.size() / 2;
    // The wrapping cases pick sums that look harmless in 32 bits: 0xFFFFFF00 + 0x110 leaves 16,
    // and 156 + 0xFFFFFF9C leaves 56, both below 208. The empty tag at 206 has no length to
    // overrun, but its four-byte type would end at 210. The English text is reported at 176 +
    // 0x80000000 = 2147483824. The 13-byte segment has the name and a sequence but no count.
    return {
        {"sound", {iccSegment(sound, 1, 1)}, ""},
        {"sound in two segments stored second first",
         {iccSegment(sound.substr(half), 2, 2), iccSegment(sound.substr(0, half), 1, 2)},
         ""},
        {"text tag shorter than its prefix",
         {iccSegment(shortText, 1, 1)},
         "has a 'text' tag at 176 of 3 bytes, shorter than the 8 before its text"},
        {"desc tag shorter than its prefix",
         {iccSegment(damaged(kDescEntry + kEntryLength, 5), 1, 1)},
         "has a 'desc' tag at 156 of 5 bytes, shorter than the 12 before its text"},
        {"offset and length wrapping in 32 bits",
         {iccSegment(damaged({{kCprtEntry + kEntryOffset, 0xFFFFFF00u}, {kCprtEntry + kEntryLength, 0x110}}), 1, 1)},
         "has a tag at 4294967040 of 272 bytes whose type lies past its 208 bytes"},
        {"length wrapping in 32 bits",
         {iccSegment(damaged(kDescEntry + kEntryLength, 0xFFFFFF9Cu), 1, 1)},
         "has a 'desc' tag at 156 of 4294967196 bytes past its 208 bytes"},
        {"empty tag at the very end",
         {iccSegment(damaged({{kCprtEntry + kEntryOffset, kProfileBytes - 2}, {kCprtEntry + kEntryLength, 0}}), 1, 1)},
         "has a tag at 206 of 0 bytes whose type lies past its 208 bytes"},
        {"English text past the end",
         {iccSegment(damaged(kEnglishOffsetAt, 0x80000000u), 1, 1)},
         "has an English text at 2147483824 of 4 bytes past its 208 bytes"},
        {"damage found only when joined in sequence order",
         {iccSegment(shortText.substr(half), 2, 2), iccSegment(shortText.substr(0, half), 1, 2)},
         "has a 'text' tag at 176 of 3 bytes"},
        {"segment shorter than its header", {std::string("ICC_PROFILE\0\1", 13)}, "has a segment of 13 bytes"},
        // Damage the library catches itself, or profiles it never decodes.
        {"tag past the end, which the library checks", {iccSegment(damaged(kCprtEntry + kEntryOffset, 4096), 1, 1)},
         ""},
        {"tag count past the table", {iccSegment(damaged(kTagCountAt, 100000), 1, 1)}, ""},
        {"size field larger than the data", {iccSegment(damaged(0, 4096), 1, 1)}, ""},
        {"damaged, segments disagreeing on their count",
         {iccSegment(shortText.substr(0, half), 1, 2), iccSegment(shortText.substr(half), 2, 3)},
         ""},
        {"damaged, a segment missing", {iccSegment(shortText.substr(0, half), 1, 2)}, ""},
        {"no profile", {}, ""},
    };
}

TEST(JpegIccRefusal, RefusesProfilesTheLibraryReadsPastAndOpensTheRest)
{
    tq_test::TempDir const dir("jpeg-icc");
    // Written without a profile, so the only ICC segments in a case's file are the ones spliced
    // in.
    std::string const jpeg = libraryJpeg(dir);
    int index = 0;
    for (Case const& c : cases()) {
        SCOPED_TRACE(c.name);
        std::string const path = write(dir, "case" + std::to_string(index++) + ".jpg", withApp2(jpeg, c.segments));
        std::string const refusal = jpegIccRefusal(path);
        // An accepted file must also open in the library, so a case expected to pass cannot rest
        // on the check's silence alone.
        if (*c.refusal == '\0') {
            EXPECT_EQ(refusal, "");
            EXPECT_TRUE(libraryOpens(path));
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(refusal.rfind("The JPEG file's ICC profile ", 0), 0u) << refusal;
        }
    }
}

TEST(JpegIccRefusal, ProfileTheLibraryWritesPassesUntilDamaged)
{
    tq_test::TempDir const dir("jpeg-icc");
    // Here the library stores the profile itself, so the check meets the segment layout of a real
    // writer and not only the one spliced by hand.
    std::string bytes = libraryJpeg(dir, soundProfile());
    std::string const sound = write(dir, "sound.jpg", bytes);
    EXPECT_EQ(jpegIccRefusal(sound), "");
    auto in = OIIO::ImageInput::open(sound);
    ASSERT_TRUE(in);
    OIIO::ParamValue const* icc = in->spec().find_attribute("ICCProfile");
    ASSERT_TRUE(icc);
    EXPECT_EQ(icc->type().size(), kProfileBytes);

    std::size_t const segmentAt = bytes.find(std::string("ICC_PROFILE\0", 12));
    ASSERT_NE(segmentAt, std::string::npos);
    constexpr std::size_t kSegmentHeader = 14;
    // Sets the 'desc' entry's length to 5 in place, at 14 + 132 + 8 = 154 bytes past the name's
    // start. No byte moves, so the JPEG's own segment lengths still hold.
    putBig(bytes, segmentAt + kSegmentHeader + kDescEntry + kEntryLength, 5, 4);
    EXPECT_NE(jpegIccRefusal(write(dir, "damaged.jpg", bytes)).find("'desc' tag at 156 of 5 bytes"),
              std::string::npos);
}

TEST(JpegIccRefusal, LeavesOtherFilesAndBrokenMarkersToTheLibrary)
{
    tq_test::TempDir const dir("jpeg-icc");
    std::string const jpeg = libraryJpeg(dir);
    // Whole, this file would be refused for its 3-byte 'text' tag, so an empty answer below shows
    // that the damage was not reached or not judged.
    std::string const damagedSegment = withApp2(jpeg, {iccSegment(withType(kCprtAt, "text", kCprtEntry, 3), 1, 1)});
    struct Other {
        char const* name;
        std::string bytes;
    };
    // The PNG signature displaces the opening FF D8. The cut at 100 falls within the segment,
    // which runs from 2 to 228. In the last one an end marker, FF D9, comes before the damaged
    // segment.
    Other const others[] = {
        {"not a JPEG", std::string("\x89PNG\r\n\x1A\n", 8) + damagedSegment},
        {"empty", ""},
        {"cut inside the damaged segment", damagedSegment.substr(0, 100)},
        {"ended before any scan", std::string("\xFF\xD8\xFF\xD9", 4) + damagedSegment.substr(2)},
    };
    for (Other const& o : others) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(jpegIccRefusal(write(dir, "other.jpg", o.bytes)), "");
    }
    // A file that cannot be opened gives no refusal either, so an empty answer does not mean that
    // the file exists.
    EXPECT_EQ(jpegIccRefusal(dir.file("missing.jpg")), "");
}

} // namespace
