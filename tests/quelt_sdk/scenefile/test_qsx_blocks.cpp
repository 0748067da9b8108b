// The qsx id, file block and command blocks: exact bytes, reading back,
// labels of failed fields, refusal of lengths past the end, telling a qsx
// stream from qsa text, and random and mutated bytes through the blocks.

#include "tests/quelt_sdk/qsx_test_support.h"

#include "core/math/tq_random.h"
#include "quelt_sdk/scenefile/qsx_blocks.h"

#include <gtest/gtest.h>

using namespace qsx_test;
using namespace tq::quelt_sdk::impl;

namespace {

// Holds the qsx blocks against byte strings built by hand with Bytes, in both directions. A
// command block's write() puts its four-byte code first, but its read() starts after the code, so
// the caller reads the code, picks the block by it and then calls read(). The blocks can also be
// filled from a live node or input. Failures are judged by the returned false together with the
// messages a LogCapture gathers while it is in scope, so it has to exist before the call under
// test. readError() builds the full text for a value cut off by the end of the file.
std::string readError(char const* label, unsigned long long pos)
{
    return "Failed to read value: " + std::string(label) + " (pos: " + std::to_string(pos) +
           ", err: Attempted to read beyond file size.).";
}

} // namespace

TEST(QsxBlocks, WrittenBytesMatchTheLayout)
{
    StreamFile out;
    tq::File& file = out.create();
    QsxFileBlock header;
    header.time = String("2026-04-24T09:30:00+0200");
    QsxCreateNodeBlock create;
    create.type = String("mat");
    create.name = String("a1");
    QsxAssignBlock assign;
    assign.type = AttrType::Vec3;
    assign.path = String("a1.v");
    QsxConnectBlock connect;
    connect.input = String("a1.c");
    connect.output = String("b2.out");
    ASSERT_TRUE(QsxFileID().write(file));
    ASSERT_TRUE(header.write(file));
    // Taken after the id and the file block, so the difference below counts the create block
    // alone: 4 + 11 + 10 + 32 = 57 bytes.
    unsigned long long const before = file.pos();
    ASSERT_TRUE(create.write(file));
    // 4 + (8 + t) + (8 + m) + 32 with t = 3 and m = 2.
    EXPECT_EQ(file.pos() - before, 52u + 3u + 2u);
    ASSERT_TRUE(assign.write(file));
    ASSERT_TRUE(connect.write(file));

    Bytes expected;
    // fileBlock() without arguments has to give the time set on the header above and the version a
    // new QsxFileBlock starts with, or the comparison fails before the first command.
    expected.id().fileBlock().create("mat", "a1").assign(AttrType::Vec3, "a1.v").connect("a1.c", "b2.out");
    EXPECT_EQ(out.written(), expected.data);
}

TEST(QsxBlocks, DefaultFileBlockIsCurrentVersionAndLocalTime)
{
    QsxFileBlock block;
    EXPECT_EQ(block.version, 20260424u);
    std::string const time = str(block.time);
    // Date and time take 19 characters and the zone offset five, as in 2026-04-24T09:30:00+0200.
    // The size is asserted first because the checks below index as far as 19.
    ASSERT_EQ(time.size(), 24u) << time;
    EXPECT_EQ(time[4], '-');
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[13], ':');
    EXPECT_TRUE(time[19] == '+' || time[19] == '-') << time;
}

TEST(QsxBlocks, ReadBackAfterTheCodes)
{
    // An empty time and reserved bytes that are not 0xFF are accepted; an
    // unknown version is stored as it is.
    Bytes b;
    b.id().u64(7).str("").fill(256, 0x00);
    b.create("mat", "a1").assign(AttrType::Node, "a1.items[*]").connect("a1.c", "").remove("a1");
    StreamFile in(b.data);
    tq::File& file = in.file;

    EXPECT_TRUE(QsxFileID().read(file));
    QsxFileBlock header;
    ASSERT_TRUE(header.read(file));
    EXPECT_EQ(header.version, 7u);
    EXPECT_TRUE(header.time.isEmpty());

    unsigned int code = 0;
    // The code is consumed here and not by the block; calling read() without this step would take
    // the code for the low half of the type's length.
    ASSERT_TRUE(file.read(code));
    EXPECT_EQ(code, 1u);
    QsxCreateNodeBlock create;
    ASSERT_TRUE(create.read(file));
    EXPECT_EQ(str(create.type), "mat");
    EXPECT_EQ(str(create.name), "a1");

    ASSERT_TRUE(file.read(code));
    EXPECT_EQ(code, 2u);
    QsxAssignBlock assign;
    ASSERT_TRUE(assign.read(file));
    EXPECT_EQ(assign.type, AttrType::Node);
    // The path is kept as text, so "[*]" comes back unresolved.
    EXPECT_EQ(str(assign.path), "a1.items[*]");

    ASSERT_TRUE(file.read(code));
    EXPECT_EQ(code, 3u);
    QsxConnectBlock connect;
    ASSERT_TRUE(connect.read(file));
    EXPECT_EQ(str(connect.input), "a1.c");
    EXPECT_TRUE(connect.output.isEmpty());

    ASSERT_TRUE(file.read(code));
    EXPECT_EQ(code, 4u);
    QsxRemoveNodeBlock remove;
    ASSERT_TRUE(remove.read(file));
    EXPECT_EQ(str(remove.name), "a1");
    // Reaching the end exactly shows that the reads together consumed their reserved runs too, not
    // just the fields compared above.
    EXPECT_TRUE(file.eof());
}

TEST(QsxBlocks, IdTellsQsxFromQsaWhateverTheExtension)
{
    LogCapture log;
    Bytes qsx;
    qsx.id().fileBlock();
    StreamFile a(qsx.data, "looks_like_text.qsa");
    EXPECT_TRUE(QsxFileID().read(a.file));
    // A matching id stays consumed, which leaves the file at the start of the file block.
    EXPECT_EQ(a.file.pos(), 3u);

    std::string const text = "#QSA 20260424\nnode mat a1 {}\n";
    StreamFile b(std::vector<Byte>(text.begin(), text.end()), "looks_like_binary.qsx");
    EXPECT_FALSE(QsxFileID().read(b.file));
    // Readable bytes that differ fail silently: the caller goes on with text.
    EXPECT_TRUE(log.empty()) << log.all();

    // Both bytes match and the third is missing, so this is a failed read at position 2 and is
    // logged, unlike a byte that differs.
    StreamFile c(std::vector<Byte>{'Q', 'S'});
    EXPECT_FALSE(QsxFileID().read(c.file));
    EXPECT_TRUE(log.has(LogType::Error, readError("'X' id", 2))) << log.all();
}

TEST(QsxBlocks, LengthsPastTheEndAreRefusedBeforeAllocating)
{
    struct Case {
        char const* label;
        Bytes bytes; // after the code
    };
    // In the last case 8 + 3 + 8 bytes come before the name and 32 are left, while the length asks
    // for 33. A length of 32 would fit and move the failure on to the reserved run.
    Case const cases[] = {
        {"create.type", Bytes().u64(~0ull >> 1).fill(40)},
        {"create.name", Bytes().str("mat").u64(1ull << 40).fill(32)},
        {"create.name", Bytes().str("mat").u64(33).fill(32)}, // one byte short
    };
    for (Case const& c : cases) {
        LogCapture log;
        StreamFile in(c.bytes.data);
        QsxCreateNodeBlock block;
        EXPECT_FALSE(block.read(in.file)) << c.label;
        EXPECT_TRUE(log.contains(std::string("Failed to read value: ") + c.label)) << log.all();
        EXPECT_TRUE(log.contains("Attempted to read beyond file size.")) << log.all();
    }
}

// Every proper prefix of a valid block fails at the field it cuts, and the
// reserved run has its own message.
TEST(QsxBlocks, TruncationFailsAtTheCutField)
{
    Bytes full;
    full.str("mat").str("a1").fill(32);
    // Stops short of full.size(), 53, because the whole block reads successfully.
    for (std::size_t n = 0; n < full.size(); ++n) {
        LogCapture log;
        StreamFile in(std::vector<Byte>(full.data.begin(), full.data.begin() + static_cast<long>(n)));
        QsxCreateNodeBlock block;
        EXPECT_FALSE(block.read(in.file)) << n;
        // The type takes 8 + 3 = 11 bytes and the name 8 + 2 = 10, so the cuts fall at 11 and 21.
        // With n = 15 the name's length is itself cut, and the label is still create.name.
        char const* label = n < 11 ? "create.type" : n < 21 ? "create.name" : "create.reserved";
        char const* kind = n < 21 ? "Failed to read value: " : "Failed to read buffer: ";
        EXPECT_TRUE(log.hasPrefix(LogType::Error, std::string(kind) + label)) << n << "\n" << log.all();
        // A single error means read() stops at the first field that fails.
        EXPECT_EQ(log.count(LogType::Error), 1u) << n;
    }
}

TEST(QsxBlocks, FailedWritesNameTheirField)
{
    LogCapture log;
    StreamFile in(std::vector<Byte>{1, 2, 3}); // opened for reading: every write fails
    QsxCreateNodeBlock create;
    EXPECT_FALSE(create.write(in.file));
    // The command code is the first thing written, so it is the field named, at offset 0.
    EXPECT_TRUE(log.has(LogType::Error, "Failed to write value: create.command (file offset 0).")) << log.all();
    EXPECT_EQ(log.count(LogType::Error), 1u);
    EXPECT_FALSE(QsxFileID().write(in.file));
    EXPECT_TRUE(log.has(LogType::Error, "Failed to write value: 'Q' id (file offset 0).")) << log.all();
}

TEST(QsxBlocks, BlocksFromNodesAndInputs)
{
    TestScene s;
    ifc::INode* n = s.create("mat", "n");
    ifc::INode* src = s.create("src", "m");
    ASSERT_TRUE(n && src);

    QsxCreateNodeBlock create(n);
    EXPECT_EQ(str(create.type), "mat");
    EXPECT_EQ(str(create.name), "n");
    EXPECT_EQ(str(QsxRemoveNodeBlock(n).name), "n");

    ifc::IInput* items = n->findInput(String("items"));
    ifc::IInput* points = n->findInput(String("points"));
    ASSERT_TRUE(items && points);
    for (int i = 0; i < 3; ++i) {
        items->appendElement();
        points->appendElement();
    }
    QsxAssignBlock nodeElement(items->inputAt(2));
    EXPECT_EQ(nodeElement.type, AttrType::Node);
    // An element of a Node array is written as "[*]", which appends on reading, while an element
    // of a value array keeps its index.
    EXPECT_EQ(str(nodeElement.path), "n.items[*]");
    QsxAssignBlock vecElement(points->inputAt(2));
    EXPECT_EQ(vecElement.type, AttrType::Vec3);
    EXPECT_EQ(str(vecElement.path), "n.points[2]");

    ifc::IInput* c = n->findInput(String("c"));
    EXPECT_TRUE(QsxConnectBlock(c).output.isEmpty());
    ASSERT_TRUE(c->connect(src->findOutput(String("out"))));
    // Built after connect(), since the block takes the output's path when it is constructed; the
    // one above, made earlier, has none.
    QsxConnectBlock connected(c);
    EXPECT_EQ(str(connected.input), "n.c");
    EXPECT_EQ(str(connected.output), "m.out");

    // A null node or input gives a block with empty fields instead of a crash.
    EXPECT_TRUE(QsxCreateNodeBlock(nullptr).type.isEmpty());
    EXPECT_EQ(QsxAssignBlock(nullptr).type, AttrType::Null);
    EXPECT_TRUE(QsxAssignBlock(nullptr).path.isEmpty());
    EXPECT_TRUE(QsxConnectBlock(nullptr).input.isEmpty());
}

TEST(QsxBlocks, NameHooksKeepTheName)
{
    // The second argument comes back unchanged whatever the first one holds, even when it is
    // empty.
    EXPECT_EQ(str(updateInputName(String("whatever"), String("oldName"))), "oldName");
    EXPECT_EQ(str(updateInputName(String(), String("x"))), "x");
    EXPECT_EQ(str(updateOutputName(String("mat"), String("out"))), "out");
}

// Random and mutated streams read block by block the way the command loop
// dispatches them: every read ends, in bounds, with true or a logged false.
TEST(QsxBlocks, RandomAndMutatedBytesThroughTheBlocks)
{
    Bytes valid;
    valid.id().fileBlock();
    // The f64 after the assign is its value, which the block itself does not read.
    valid.create("mat", "a1").assign(AttrType::Real, "a1.r").f64(2.5).connect("a1.c", "b2.out").remove("a1");
    valid.u32(255).create("src", "b2");

    auto readAll = [](std::vector<Byte> const& bytes) {
        LogCapture quiet;
        StreamFile in(bytes);
        tq::File& file = in.file;
        if (!QsxFileID().read(file))
            return;
        QsxFileBlock header;
        if (!header.read(file))
            return;
        // Each pass consumes at least the four bytes of a code or returns, so the loop ends for
        // any input.
        while (!file.eof()) {
            unsigned int code = 0;
            if (!file.read(code))
                return;
            bool ok = true;
            switch (code) {
            case 1: ok = QsxCreateNodeBlock().read(file); break;
            case 2: {
                QsxAssignBlock block;
                ok = block.read(file);
                double value = 0;
                // Eight bytes are taken whatever type the block names, so a mutated type does not
                // change the step; after a failed block nothing more is read.
                ok = ok && file.read(value);
                break;
            }
            case 3: ok = QsxConnectBlock().read(file); break;
            case 4: ok = QsxRemoveNodeBlock().read(file); break;
            case 255: break;
            default: ok = false;
            }
            // Checked before the return, so that failed reads are held to the bounds as well.
            EXPECT_LE(file.pos(), file.len());
            if (!ok)
                return;
        }
    };

    // The fixed seed repeats the same streams on every run, so a failing round can be reproduced.
    tq::PcgRng rng(0x5eed);
    for (int round = 0; round < 300; ++round) {
        std::vector<Byte> bytes = valid.data;
        int const edits = 1 + static_cast<int>(rng.uniformUInt() % 8);
        for (int e = 0; e < edits; ++e) {
            std::size_t const at = rng.uniformUInt() % bytes.size();
            switch (rng.uniformUInt() % 3) {
            case 0: bytes[at] = static_cast<Byte>(rng.uniformUInt()); break;
            // Since at is below the size this always shortens, and at 0 it empties the vector.
            case 1: bytes.resize(at); break;
            default: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<Byte>(rng.uniformUInt())); break;
            }
            // Keeps the size above zero, as the next edit takes a remainder by it.
            if (bytes.empty())
                bytes.push_back(0);
        }
        readAll(bytes);
    }
    for (int round = 0; round < 100; ++round) {
        // The id is left intact because readAll() returns at once without it, and the random bytes
        // would never reach a block.
        std::vector<Byte> bytes = Bytes().id().data;
        std::size_t const n = rng.uniformUInt() % 600;
        for (std::size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<Byte>(rng.uniformUInt()));
        readAll(bytes);
    }
    // The unedited stream runs through the four command codes and 255.
    readAll(valid.data);
}
