// Crate files made by the fixture tool (tools/usd-oracle, an independent USD
// implementation): each must read equal, spec for spec and field for field,
// to the tool's own text of the same layer read by the usda reader. The
// writer's files the tool opened are checked the same way.

#include "tests/usd/sdk/formats/usdc/crate_writer.h"
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "usd/sdk/formats/usdc/sdf_crate_info.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/formats/usda/sdf_usda_file_format.h"
#include "usd/sdk/formats/usdc/sdf_usdc_file_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tq::usd {
namespace {

std::string fixture(std::string const& name) { return std::string(QUELT_TEST_DATA_DIR) + "/usd/crate/" + name; }

// Fields whose absence and fallback mean the same: the text reader writes
// them on every property, a crate holds them only when authored.
bool isFallback(TfToken const& field, VtValue const& value)
{
    return (field == SdfFieldKeys->Custom && value == VtValue(false))
        || (field == SdfFieldKeys->Variability && value == VtValue(SdfVariabilityVarying));
}

// Every difference between two layers, one line each.
std::string differences(SdfLayer const& a, SdfLayer const& b)
{
    std::ostringstream out;
    std::map<std::string, SdfSpecType> specsA, specsB;
    a.GetData().VisitSpecs([&](SdfPath const& p, SdfSpecType t) { specsA[p.GetString()] = t; });
    b.GetData().VisitSpecs([&](SdfPath const& p, SdfSpecType t) { specsB[p.GetString()] = t; });
    for (auto const& [path, type] : specsA) {
        auto const other = specsB.find(path);
        if (other == specsB.end()) {
            out << "only in the crate: " << path << "\n";
            continue;
        }
        if (other->second != type)
            out << path << ": spec type " << type << " against " << other->second << "\n";
        SdfPath const p(path);
        std::map<std::string, VtValue> fieldsA, fieldsB;
        for (TfToken const& f : a.ListFields(p))
            if (!isFallback(f, a.GetField(p, f)))
                fieldsA[f.GetString()] = a.GetField(p, f);
        for (TfToken const& f : b.ListFields(p))
            if (!isFallback(f, b.GetField(p, f)))
                fieldsB[f.GetString()] = b.GetField(p, f);
        // The tool's text writer prints properties in name order; its crate
        // keeps them in authored order. Both name the same properties.
        for (auto* fields : {&fieldsA, &fieldsB}) {
            auto const it = fields->find(SdfFieldKeys->PropertyChildren.GetString());
            if (it != fields->end() && it->second.IsHolding<TfTokenVector>()) {
                TfTokenVector names = it->second.UncheckedGet<TfTokenVector>();
                std::sort(names.begin(), names.end());
                it->second = VtValue(names);
            }
        }
        for (auto const& [name, value] : fieldsA) {
            auto const it = fieldsB.find(name);
            if (it == fieldsB.end())
                out << path << ": field " << name << " only in the crate (" << value.GetType().name() << ")\n";
            else if (!(it->second == value))
                out << path << ": field " << name << " differs (" << value.GetType().name() << " against "
                    << it->second.GetType().name() << ")\n";
        }
        for (auto const& [name, value] : fieldsB)
            if (!fieldsA.count(name))
                out << path << ": field " << name << " only in the text (" << value.GetType().name() << ")\n";
    }
    for (auto const& [path, type] : specsB)
        if (!specsA.count(path))
            out << "only in the text: " << path << "\n";
    return out.str();
}

void expectSameLayers(std::string const& crate, std::string const& text)
{
    test::DiagnosticsRecorder recorder;
    ASSERT_TRUE(SdfUsdcFileFormat::CanRead(crate)) << crate;
    SdfLayerRefPtr const binary = SdfLayer::CreateAnonymous();
    ASSERT_TRUE(binary->Import(crate)) << crate;
    SdfLayerRefPtr const reference = SdfLayer::CreateAnonymous();
    ASSERT_TRUE(SdfUsdaFileFormat::Read(reference.get(), text)) << text;
    EXPECT_EQ(differences(*binary, *reference), "") << crate;
    EXPECT_EQ(recorder.errorCount(), 0u);
}

// The usda fixtures of the text reader the tool converted (three it refuses
// as text: their metadata is unknown to it), and a fixture of every value
// kind of the format.
char const* const kConverted[] = {
    "api_schemas", "arrays", "comments", "connections", "custom_data", "custom_layer_data", "def_typed",
    "embedded_text", "header_only", "inherits_specializes", "layer_metadata", "list_op_edits", "matrices", "mesh",
    "nested_variants", "payload", "prim_flags", "references", "relationships", "reorder", "specifiers", "sublayers",
    "time_samples", "variants", "values",
};

TEST(UsdcFixtures, ToolCratesReadEqualToTheToolsText)
{
    for (char const* name : kConverted) {
        SCOPED_TRACE(name);
        std::string const base = fixture(name);
        expectSameLayers(base + ".usdc", base + ".oracle.usda");
        EXPECT_EQ(SdfCrateInfo::Open(base + ".usdc").GetFileVersion(),
                  TfToken(std::string(name) == "values" ? "0.9.0" : "0.8.0"));
    }
}

// The writer's files as the tool read them; the writer must still make the
// same bytes, or the tool's text no longer speaks for them.
TEST(UsdcFixtures, WriterFilesReadAsTheToolReadThem)
{
    for (auto const& [name, make] : test::oracleWriterFiles()) {
        SCOPED_TRACE(name);
        std::ifstream in(fixture(name + ".usdc"), std::ios::binary);
        std::string const committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(make(), committed) << "the writer no longer makes " << name << ".usdc";
        expectSameLayers(fixture(name + ".usdc"), fixture(name + ".oracle.usda"));
    }
}

// Run by hand (--gtest_also_run_disabled_tests) when the writer changes:
// writes the files the fixture tool then opens (NOTE.md).
TEST(UsdcFixtures, DISABLED_WriteWriterFiles)
{
    for (auto const& [name, make] : test::oracleWriterFiles())
        std::ofstream(fixture(name + ".usdc"), std::ios::binary) << make();
}

} // namespace
} // namespace tq::usd
