// The binary layer reader: its decoders against worked examples, layers
// from the test writer across versions and compression forms, and the
// lazy decoding of values.

#include "tests/support/temp_dir.h"
#include "tests/usd/sdk/formats/usdc/crate_writer.h"
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "usd/sdk/gf/gf_vec.h"
#include "usd/sdk/formats/usdc/sdf_crate_info.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/formats/usdc/sdf_usdc_file_format.h"
#include "usd/sdk/tf/tf_fast_compression.h"
#include "usd/sdk/formats/usdc/usd_integer_compression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace tq::usd {
namespace {

// Each int is narrowed to one byte, so 0xC0 keeps its bit pattern even where char is signed. Zero
// bytes survive because they are appended one at a time; a C string literal would end at the first
// of them.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// Binary mode keeps bytes such as 0x0A from being translated. The stream is a temporary, so the
// file is flushed and closed when the statement ends, before a caller opens the path.
void writeFile(std::string const& path, std::string const& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A layer read from bytes held in an exactly sized buffer, so a sanitized
// build sees any read past them.
bool readCrate(SdfLayerRefPtr const& layer, std::string const& content,
               std::shared_ptr<SdfDecodeBudget> budget = nullptr)
{
    // The vector is passed both as a shared owner and as the raw range. Array values are decoded
    // on a later GetField, after this function has returned, so the bytes have to outlive the
    // call.
    auto buffer = std::make_shared<std::vector<char>>(content.begin(), content.end());
    SdfUsdcReadOptions options;
    options.budget = std::move(budget);
    return SdfUsdcFileFormat::ReadFromMemory(layer.get(), buffer, buffer->data(), buffer->size(), "mem.usdc", options);
}

TEST(UsdcDecoders, IntegerCodingWorkedExamples)
{
    // Six values with a common delta of 1, an i8, two i16 deltas and the
    // terminator -1, wrapped and compressed as a writer stores them.
    std::string const record = bytes({0x00, 0xC0, 0x01, 0x00, 0x00, 0x00, 0x41, 0x0A, 0x05, 0x00, 0x25, 0x01, 0xD3, 0xFE});
    std::uint32_t six[6] = {};
    std::string error;
    // The leading 0x00 marks a single unchunked LZ4 block and 0xC0 announces twelve literals.
    // These are the common delta 1, then two-bit codes 41 0A, read from the low bits as 1, 0, 0,
    // 1, 2, 2, then the deltas 5 and 0 as i8 and 293 and -301 as i16. Summed from zero they give
    // 5, 6, 7, 7, 300, -1, the last read back as 0xFFFFFFFF.
    ASSERT_TRUE(Usd_IntegerCompression::DecompressFromBuffer(record.data(), record.size(), six, 6, &error)) << error;
    EXPECT_EQ(std::vector<std::uint32_t>(six, six + 6), (std::vector<std::uint32_t>{5, 6, 7, 7, 300, 0xFFFFFFFFu}));

    // 0..63 twice: the LZ4 block uses overlapping matches.
    std::string const block = bytes({0x00, 0x40, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x08, 0x02, 0x00, 0x09, 0x10, 0x00,
                                     0x50, 0x00, 0x00, 0x00, 0x00, 0xC1});
    std::vector<std::int32_t> ramp(128);
    // The match of length 12 at offset 2 reads bytes it has itself just written, so a plain memcpy
    // would get it wrong. The 38 bytes produced are 4 of common delta, 32 of codes (128 values at
    // two bits) and the two i8 deltas 0 and 0xC1, which is -63: the step from 63 back to 0.
    ASSERT_TRUE(Usd_IntegerCompression::DecompressFromBuffer(block.data(), block.size(), ramp.data(), 128, &error))
        << error;
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(ramp[static_cast<std::size_t>(i)], i % 64);

    // The 64-bit form round trips extremes through the writer's coding.
    std::vector<std::int64_t> const wide{0, INT64_MIN, INT64_MAX, -1, 1, 70000, -70000, 5000000000LL};
    // The step from INT64_MIN to INT64_MAX does not fit a signed 64-bit delta. It exists only
    // modulo 2^64, as -1, so the sums have to wrap for these values to come back.
    std::string const encoded = test::encodeInts64(wide);
    std::vector<std::int64_t> back(wide.size());
    ASSERT_TRUE(Usd_IntegerCompression64::DecodeFromBuffer(encoded.data(), encoded.size(), back.data(), back.size()));
    EXPECT_EQ(back, wide);
    // A payload shorter than its codes claim is refused, not overread.
    EXPECT_FALSE(Usd_IntegerCompression64::DecodeFromBuffer(encoded.data(), encoded.size() - 1, back.data(), back.size()));
}

// Each input breaks one rule of the chunk wrapper or of the LZ4 block inside it. Refusal means a
// return of 0 together with an error text, without writing past the 64 bytes of output.
TEST(UsdcDecoders, FastCompressionRefusesCorruptWrappers)
{
    char out[64];
    std::string error;
    struct Case {
        char const* what;
        std::string in;
    };
    // A first byte of 0 means one bare block; otherwise it counts chunks, each led by a 32-bit
    // little-endian size. In the block cases the token's high nibble counts literals and the low
    // one the match length less 4. The last case asks for 1 literal, a match of 15 + 255 + 255 + 0
    // + 4 = 529 bytes and 5 more literals, 535 bytes against the 64 available.
    Case const cases[] = {
        {"chunk count above 127", bytes({0x80, 0, 0, 0, 0})},
        {"chunk size past the input", bytes({0x01, 0x10, 0, 0, 0, 0x10})},
        {"negative chunk size", bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"match offset 0", bytes({0x00, 0x10, 0x41, 0x00, 0x00})},
        {"match before the output", bytes({0x00, 0x10, 0x41, 0x05, 0x00, 0x00})},
        {"literals past the input", bytes({0x00, 0xF0, 0x20, 0x41})},
        {"output above its bound", bytes({0x00, 0x1F, 0x41, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x50, 0, 0, 0, 0, 0})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, a message left by an earlier case would satisfy the check below for a
        // case that reports nothing.
        error.clear();
        EXPECT_EQ(TfFastCompression::DecompressFromBuffer(c.in.data(), out, c.in.size(), sizeof out, &error), 0u);
        EXPECT_FALSE(error.empty());
    }
    // The control case: token 0x30 is three literals and no match, which is how a block may end.
    // It shows that the refusals above do not come from a decoder that refuses everything.
    std::string const ok = bytes({0x00, 0x30, 'a', 'b', 'c'});
    EXPECT_EQ(TfFastCompression::DecompressFromBuffer(ok.data(), out, ok.size(), sizeof out), 3u);
}

// A prim with one attribute of each kind the writer makes.
test::CrateWriter sampleWriter(std::uint8_t minor, bool compress, test::CrateWriter::FloatCompression floats,
                               std::uint8_t patch = 0)
{
    // The reader tests below repeat these values as literals, so a change here has to be carried
    // into them, including the spec count of 15.
    test::CrateWriter w(minor, patch);
    w.setCompressInts(compress);
    w.setFloatCompression(floats);
    w.addPrim("/World", "Xform");
    w.addPrim("/World/Mesh", "Mesh");
    // The values run from -500 to 9301 with deltas 1, 3, 5 and so on, so no single common delta
    // covers them.
    std::vector<int> ints;
    for (int i = 0; i < 100; ++i)
        ints.push_back(i * i - 500);
    // One array suits each float coding: integral holds whole numbers from -20 to 97, which can be
    // stored as ints, while repeated has just two distinct values, neither of them whole, which
    // calls for a lookup table.
    std::vector<float> integral, repeated;
    for (int i = 0; i < 40; ++i) {
        integral.push_back(static_cast<float>(i * 3 - 20));
        repeated.push_back(i % 3 == 0 ? 0.25f : -7.5f);
    }
    w.addAttribute("/World/Mesh", "ints", "int[]", ints);
    w.addAttribute("/World/Mesh", "integral", "float[]", integral);
    w.addAttribute("/World/Mesh", "repeated", "float[]", repeated);
    w.addAttribute("/World/Mesh", "points", "point3f[]",
                   std::vector<test::CrateWriter::Vec3>{{0.5f, 1, 2}, {-3, 4.25f, 1e6f}});
    // The crate format leaves arrays of fewer than 16 elements uncompressed even where compression
    // is on, so two elements take the plain path in a compressed file.
    w.addAttribute("/World/Mesh", "small", "int[]", std::vector<int>{7, -7});
    w.addAttribute("/World/Mesh", "none", "int[]", std::vector<int>{});
    w.addAttribute("/World/Mesh", "count", "int", -42);
    w.addAttribute("/World/Mesh", "scale", "float", 0.1f);
    // Whole components between -128 and 127 let the format pack a vector into the value record
    // itself. The next attribute fails that test twice, with 1.5 and with 300, and has to be
    // stored elsewhere in the file.
    w.addAttribute("/World/Mesh", "inl", "float3", test::CrateWriter::Vec3{1, -2, 3});
    w.addAttribute("/World/Mesh", "off", "float3", test::CrateWriter::Vec3{1.5f, -2, 300});
    w.addAttribute("/World/Mesh", "kind", "token", std::string("subdiv"));
    // The repeated "a" makes two elements refer to the same token, so the order of the elements
    // has to come from the array and not from the token table.
    w.addAttribute("/World/Mesh", "names", "token[]", std::vector<std::string>{"a", "b", "a"});
    return w;
}

TEST(UsdcReader, WriterLayersAcrossVersionsAndCompression)
{
    using FC = test::CrateWriter::FloatCompression;
    struct Case {
        std::uint8_t minor;
        bool compress;
        FC floats;
    };
    // 0.0.1 and 0.3.0 store their sections plainly, 0.0.1 with padded records.
    Case const cases[] = {{0, false, FC::None}, {3, false, FC::None},
                          {4, false, FC::None}, {5, true, FC::None}, {6, true, FC::Integral},
                          {6, true, FC::LookupTable}, {7, false, FC::None}, {8, true, FC::LookupTable},
                          {10, true, FC::Integral}, {13, true, FC::None}};
    tq_test::TempDir dir("usdc");
    for (Case const& c : cases) {
        SCOPED_TRACE("version 0." + std::to_string(c.minor) + ".0, floats " + std::to_string(int(c.floats)));
        test::DiagnosticsRecorder recorder;
        // Both 0.6 cases use the name v6.usdc. The second write replaces the first file only after
        // the earlier iteration's layer and crate info have been destroyed.
        std::string const file = dir / ("v" + std::to_string(c.minor) + ".usdc");
        writeFile(file, sampleWriter(c.minor, c.compress, c.floats, c.minor == 0 ? 1 : 0).write());
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        ASSERT_TRUE(layer->Import(file));
        SdfPath const mesh("/World/Mesh");
        EXPECT_EQ(layer->GetFieldAs<TfToken>(mesh, SdfFieldKeys->TypeName), TfToken("Mesh"));
        // The fallback is Over, unlike the expected Def, so a missing specifier field fails here
        // instead of passing by default.
        EXPECT_EQ(layer->GetFieldAs<SdfSpecifier>(mesh, SdfFieldKeys->Specifier, SdfSpecifierOver), SdfSpecifierDef);
        EXPECT_EQ(layer->GetFieldAs<TfTokenVector>(SdfPath("/World"), SdfFieldKeys->PrimChildren),
                  TfTokenVector{TfToken("Mesh")});
        // Reads an attribute's default, which is where its decoding happens. The lambda holds
        // layer and mesh by reference and so must stay within this iteration.
        auto const value = [&](char const* attr) { return layer->GetField(mesh.AppendProperty(TfToken(attr)), SdfFieldKeys->Default); };
        VtArray<int> const ints = value("ints").Get<VtArray<int>>();
        ASSERT_EQ(ints.size(), 100u);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(ints[static_cast<std::size_t>(i)], i * i - 500);
        VtArray<float> const integral = value("integral").Get<VtArray<float>>();
        VtArray<float> const repeated = value("repeated").Get<VtArray<float>>();
        ASSERT_EQ(integral.size(), 40u);
        ASSERT_EQ(repeated.size(), 40u);
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(integral[static_cast<std::size_t>(i)], static_cast<float>(i * 3 - 20));
            EXPECT_EQ(repeated[static_cast<std::size_t>(i)], i % 3 == 0 ? 0.25f : -7.5f);
        }
        EXPECT_EQ(value("points"), VtValue(VtArray<GfVec3f>{GfVec3f(0.5f, 1, 2), GfVec3f(-3, 4.25f, 1e6f)}));
        EXPECT_EQ(value("small"), VtValue(VtArray<int>{7, -7}));
        // An empty array has to come back as a value holding an int array of length 0, which
        // differs from a VtValue that holds nothing.
        EXPECT_EQ(value("none"), VtValue(VtArray<int>()));
        EXPECT_EQ(value("count"), VtValue(-42));
        EXPECT_EQ(value("scale"), VtValue(0.1f));
        EXPECT_EQ(value("inl"), VtValue(GfVec3f(1, -2, 3)));
        EXPECT_EQ(value("off"), VtValue(GfVec3f(1.5f, -2, 300)));
        EXPECT_EQ(value("kind"), VtValue(TfToken("subdiv")));
        EXPECT_EQ(value("names"), VtValue(VtArray<TfToken>{TfToken("a"), TfToken("b"), TfToken("a")}));
        // Checked after the reads because a decoding error is reported when a value is read;
        // straight after Import the count could be zero for a layer with bad values.
        EXPECT_EQ(recorder.errorCount(), 0u);

        SdfCrateInfo const info = SdfCrateInfo::Open(file);
        ASSERT_TRUE(info);
        EXPECT_EQ(info.GetFileVersion(), TfToken("0." + std::to_string(c.minor) + (c.minor == 0 ? ".1" : ".0")));
        // The six are the format's standard sections: tokens, strings, fields, field sets, paths
        // and specs.
        EXPECT_EQ(info.GetSections().size(), 6u);
        EXPECT_EQ(info.GetSummaryStats().numSpecs, 15u); // pseudo-root, two prims, twelve attributes
    }
}

// The linked path records of the oldest versions: prims with children and
// siblings both, whose records carry the offset of their sibling's.
TEST(UsdcReader, OldPathTreesWithSiblingsAfterChildren)
{
    tq_test::TempDir dir("usdc");
    for (auto const& [minor, patch] : {std::pair<std::uint8_t, std::uint8_t>{0, 1}, {3, 0}}) {
        SCOPED_TRACE("version 0." + std::to_string(minor) + "." + std::to_string(patch));
        test::CrateWriter w(minor, patch);
        // Properties are path nodes too, so /A and /B each have both a child and a following
        // sibling, while /A/Inner and /C have a child but no sibling after them. That covers
        // records with and without a sibling offset.
        w.addPrim("/A", "Xform");
        w.addPrim("/A/Inner", "Mesh");
        w.addPrim("/B", "Scope");
        w.addPrim("/C");
        w.addAttribute("/A/Inner", "count", "int", 3);
        w.addAttribute("/B", "scale", "float", 0.5f);
        w.addAttribute("/C", "kind", "token", std::string("leaf"));
        std::string const file = dir / ("old" + std::to_string(minor) + ".usdc");
        writeFile(file, w.write());
        test::DiagnosticsRecorder recorder;
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        ASSERT_TRUE(layer->Import(file));
        EXPECT_EQ(recorder.errorCount(), 0u);
        // A misread sibling offset would lose or misplace /B and /C, so the root's children are
        // compared by name and in order.
        EXPECT_EQ(layer->GetFieldAs<TfTokenVector>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->PrimChildren),
                  (TfTokenVector{TfToken("A"), TfToken("B"), TfToken("C")}));
        EXPECT_EQ(layer->GetFieldAs<TfToken>(SdfPath("/A/Inner"), SdfFieldKeys->TypeName), TfToken("Mesh"));
        EXPECT_EQ(layer->GetField(SdfPath("/A/Inner.count"), SdfFieldKeys->Default), VtValue(3));
        EXPECT_EQ(layer->GetField(SdfPath("/B.scale"), SdfFieldKeys->Default), VtValue(0.5f));
        EXPECT_EQ(layer->GetField(SdfPath("/C.kind"), SdfFieldKeys->Default), VtValue(TfToken("leaf")));
    }
}

// A property whose name no path can hold (two namespace colons together),
// in the current layout and the plain old one: it is left out with a
// warning, and the layer opens with everything else in it.
TEST(UsdcReader, APropertyNoPathCanHoldIsSkipped)
{
    tq_test::TempDir dir("usdc");
    for (std::uint8_t const minor : {std::uint8_t(8), std::uint8_t(3)}) {
        SCOPED_TRACE("version 0." + std::to_string(minor));
        test::CrateWriter w(minor, 0);
        w.addPrim("/A", "Xform");
        w.addAttribute("/A", "bora::dora", "float", 1.0f);
        w.addAttribute("/A", "kept", "int", 3);
        std::string const file = dir / ("names" + std::to_string(minor) + ".usdc");
        writeFile(file, w.write());
        test::DiagnosticsRecorder recorder;
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        ASSERT_TRUE(layer->Import(file));
        EXPECT_EQ(recorder.errorCount(), 0u);
        std::vector<std::string> const entries = recorder.entries();
        // Exactly one entry shows that the skipped property is reported once and that its own spec
        // and fields raise nothing further.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0].find("/A.bora::dora"), std::string::npos) << entries[0];
        // rfind with position 0 can match only at the start, so this tests for the recorder's
        // warning prefix.
        EXPECT_EQ(entries[0].rfind("W:", 0), 0u) << entries[0];
        EXPECT_EQ(layer->GetField(SdfPath("/A.kept"), SdfFieldKeys->Default), VtValue(3));
        EXPECT_EQ(layer->GetFieldAs<TfToken>(SdfPath("/A"), SdfFieldKeys->TypeName), TfToken("Xform"));
        // Nor does the prim list it among its properties.
        EXPECT_EQ(layer->GetFieldAs<TfTokenVector>(SdfPath("/A"), SdfFieldKeys->PropertyChildren),
                  TfTokenVector{TfToken("kept")});
    }
}

TEST(UsdcReader, AValueThatFailsToDecodeFailsOnlyItsRead)
{
    test::CrateWriter w = sampleWriter(8, true, test::CrateWriter::FloatCompression::LookupTable);
    test::CrateWriter::Tables const tables = w.build();
    std::string file = w.write(tables);
    // Point the count of the compressed int array far past its data.
    std::uint64_t const at = w.arrayOffsets().at("/World/Mesh.ints");
    // 2^40 ints would be 4 TiB, which the file cannot hold. Crate files from 0.7 on store array
    // counts in 64 bits, so in this 0.8 file the eight bytes copied below replace the count and
    // nothing after it.
    std::uint64_t const huge = std::uint64_t(1) << 40;
    std::memcpy(file.data() + at, &huge, sizeof huge);

    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    ASSERT_TRUE(readCrate(layer, file));
    EXPECT_EQ(recorder.errorCount(), 0u); // values wait until they are read
    SdfPath const ints("/World/Mesh.ints");
    // A failed decode gives the caller an empty VtValue, and the reason goes to the diagnostics.
    EXPECT_TRUE(layer->GetField(ints, SdfFieldKeys->Default).IsEmpty());
    ASSERT_EQ(recorder.errorCount(), 1u);
    std::string const error = recorder.entries().back();
    // Since the failure surfaces long after the layer was opened, the message has to name the
    // layer, the spec path, and the field with its byte position.
    EXPECT_NE(error.find("mem.usdc"), std::string::npos) << error;
    EXPECT_NE(error.find("/World/Mesh.ints"), std::string::npos) << error;
    EXPECT_NE(error.find("default at byte"), std::string::npos) << error;
    // The rest of the layer still reads.
    EXPECT_EQ(layer->GetField(SdfPath("/World/Mesh.count"), SdfFieldKeys->Default), VtValue(-42));
    EXPECT_EQ(layer->GetField(SdfPath("/World/Mesh.repeated"), SdfFieldKeys->Default).GetArraySize(), 40u);
}

TEST(UsdcReader, ArraysDecodeOnceAndShareTheirBuffer)
{
    test::CrateWriter w = sampleWriter(8, true, test::CrateWriter::FloatCompression::None);
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    ASSERT_TRUE(readCrate(layer, w.write()));
    SdfPath const ints("/World/Mesh.ints");
    VtArray<int> const a = layer->GetField(ints, SdfFieldKeys->Default).Get<VtArray<int>>();
    VtArray<int> const b = layer->GetField(ints, SdfFieldKeys->Default).Get<VtArray<int>>();
    // IsIdentical compares the shared buffer, not the elements. Two separate decodes would give
    // equal arrays and still fail here.
    EXPECT_TRUE(a.IsIdentical(b));
}

TEST(UsdcReader, DecodeBudgetBoundsWhatValuesMayTake)
{
    test::CrateWriter w = sampleWriter(8, true, test::CrateWriter::FloatCompression::None);
    std::string const file = w.write();
    test::DiagnosticsRecorder recorder;
    // The probe measures what opening alone costs. No value is read from its layer, so GetUsed
    // covers the structure without the arrays, and the second open of the same bytes is taken to
    // need the same amount.
    auto const probe = std::make_shared<SdfDecodeBudget>();
    ASSERT_TRUE(readCrate(SdfLayer::CreateAnonymous(), file, probe));
    // Enough for the structure, too little for the hundred ints and their working space.
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    // The 100 spare bytes fall short of the ints by themselves, which take 100 * 4 = 400 bytes
    // once decoded.
    ASSERT_TRUE(readCrate(layer, file, std::make_shared<SdfDecodeBudget>(probe->GetUsed() + 100)));
    // An int fits in its value record, so it can still be read under the budget that refuses the
    // array.
    EXPECT_EQ(layer->GetField(SdfPath("/World/Mesh.count"), SdfFieldKeys->Default), VtValue(-42));
    EXPECT_TRUE(layer->GetField(SdfPath("/World/Mesh.ints"), SdfFieldKeys->Default).IsEmpty());
    ASSERT_EQ(recorder.errorCount(), 1u);
    EXPECT_NE(recorder.entries().back().find("decode budget"), std::string::npos) << recorder.entries().back();
}

TEST(UsdcReader, ThreadsReadingOneLayerShareEachDecodedValue)
{
    test::CrateWriter w = sampleWriter(8, true, test::CrateWriter::FloatCompression::LookupTable);
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    ASSERT_TRUE(readCrate(layer, w.write()));
    SdfPathVector paths;
    // The paths are gathered before any thread starts, so the threads share a list that no longer
    // changes and visit it in the same order, which makes their results comparable position by
    // position.
    layer->Traverse(SdfPath::AbsoluteRootPath(), [&](SdfPath const& p) { paths.push_back(p); });
    constexpr int kThreads = 4;
    // One slot per thread, sized up front: each thread appends to its own inner vector and the
    // outer one is never resized, so no lock is needed. The capture takes t by value because the
    // loop goes on changing it.
    std::vector<std::vector<VtValue const*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (SdfPath const& p : paths)
                for (TfToken const& f : layer->ListFields(p))
                    seen[static_cast<std::size_t>(t)].push_back(layer->GetData().GetFieldValue(p, f));
        });
    // The joins have to come before the comparison, as they order the threads' writes to seen
    // before the reads below.
    for (std::thread& t : threads)
        t.join();
    // Pointers are compared, not values, so two threads that each decoded their own copy of a
    // value would fail even if the copies were equal.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[static_cast<std::size_t>(t)], seen[0]);
    // A null would mean that a field ListFields names has no value behind it. Checking one thread
    // is enough, since the others were just found equal to it.
    EXPECT_EQ(std::count(seen[0].begin(), seen[0].end(), nullptr), 0);
}

TEST(UsdcReader, OnlyRegularFilesAreCrates)
{
    tq_test::TempDir dir("usdc-kinds");
    std::string const fifo = dir / "pipe.usdc";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // reader that opened it that way before checking the file type would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // This file and the crate below share the .usd extension, so the name cannot tell them apart
    // and CanRead has to go by content.
    std::string const text = dir / "text.usd";
    writeFile(text, "#usda 1.0\n");
    std::string const crate = dir / "layer.usd";
    writeFile(crate, sampleWriter(8, true, test::CrateWriter::FloatCompression::None).write());
    // None of these may block: a FIFO is refused before anything is read.
    EXPECT_FALSE(SdfUsdcFileFormat::CanRead(fifo));
    EXPECT_FALSE(SdfUsdcFileFormat::CanRead(dir.path()));
    EXPECT_FALSE(SdfUsdcFileFormat::CanRead(text));
    EXPECT_FALSE(SdfUsdcFileFormat::CanRead(dir / "missing.usdc"));
    EXPECT_TRUE(SdfUsdcFileFormat::CanRead(crate));
    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
    // CanRead answers with false, whereas Read also has to say why, hence the single error
    // expected next. The recorder is created after the CanRead calls so that it counts this call
    // alone.
    EXPECT_FALSE(SdfUsdcFileFormat::Read(layer.get(), fifo));
    ASSERT_EQ(recorder.errorCount(), 1u);
    EXPECT_NE(recorder.entries().back().find("not a regular file"), std::string::npos);
    // A crate named .usd is read as one by its first bytes.
    EXPECT_TRUE(layer->Import(crate));
    // The import goes into the layer whose Read just failed, so this also shows that the refusal
    // left the layer usable.
    EXPECT_TRUE(layer->HasSpec(SdfPath("/World/Mesh.points")));
}

} // namespace
} // namespace tq::usd
