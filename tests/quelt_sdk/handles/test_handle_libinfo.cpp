// The LibInfo handle: what an empty handle answers, and a node library loaded
// into a real scene read through the handle, loading through the handle and
// the icon it renders.

#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/qnd/libinfo.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace nodelib_test;
using tq::String;
using tq::quelt_sdk::LibInfo;
using tq::quelt_sdk::Scene;
using tq::quelt_sdk::Svg;
namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;

} // namespace

TEST(LibInfoHandle, EmptyHandleAnswers)
{
    LibInfo empty;
    LibInfo const& view = empty;
    tq::RefersTo<impl::Scene> internal(new impl::Scene());
    Scene const scene(internal.get());

    struct Case {
        char const* method;
        std::function<bool()> answersEmpty;
    };
    std::vector<Case> const cases = {
        {"load", [&] { return !empty.load(String("/nowhere/lib.qnd")); }},
        {"ok", [&] { return !view.ok(); }},
        {"status", [&] { return view.status().isEmpty(); }},
        {"summary", [&] { return view.summary(scene).isEmpty() && view.summary(Scene(nullptr)).isEmpty(); }},
        {"name", [&] { return view.name().isEmpty(); }},
        {"author", [&] { return view.author().isEmpty(); }},
        {"description", [&] { return view.description().isEmpty(); }},
        {"url", [&] { return view.url().isEmpty(); }},
        {"prefix", [&] { return view.prefix().isEmpty(); }},
        {"version", [&] { return view.version().isEmpty(); }},
        {"sdkVersion", [&] { return view.sdkVersion().isEmpty(); }},
        {"id", [&] { return view.id().isEmpty(); }},
        {"file", [&] { return view.file().isEmpty(); }},
        {"libPath", [&] { return view.libPath().isEmpty(); }},
        {"libHash", [&] { return view.libHash().isEmpty(); }},
        {"qndText", [&] { return view.qndText().isEmpty(); }},
        {"svgIcon", [&] { return view.svgIcon().isEmpty(); }},
        // Empty, not a default Svg: that would own a blank icon of its own.
        {"renderSvg", [&] { return view.renderSvg(16, 16, 0u, false).isNull(); }},
    };
    LogCapture log;
    for (Case const& c : cases) {
        EXPECT_TRUE(c.answersEmpty()) << c.method;
        EXPECT_TRUE(log.empty()) << c.method << " logged:\n" << log.dump();
        log.clear();
    }
}

namespace {

// A scene in a user directory of its own that has loaded the core library
// and the "lights" test module from its nodes directory.
struct LoadedLibrary : ::testing::Test {
    TempDir dir;
    EnvOverride user{"QUELT_USER_DIR", dir.dir("user")};
    EnvOverride nodesEnv{"QUELT_NODES_DIR", dir.dir("nodes")};
    EnvOverride debug{"QUELT_DEBUG_NODE_LOADING", std::nullopt};
    tq::RefersTo<impl::Scene> internal{new impl::Scene()};
    std::string modulePath;

    void SetUp() override
    {
        // A versioned file name, which gives the library an id.
        copyModule("lights", dir / "nodes", "lights-1.2.qnl");
        modulePath = fs::canonical(dir / "nodes/lights-1.2.qnl").string();
        ASSERT_TRUE(internal.get()->loadDefs(String()));
    }

    ifc::ILibInfo* raw(std::string const& path) const { return internal.get()->libInfo(String(path.c_str())); }
};

} // namespace

TEST_F(LoadedLibrary, HandleReadsTheLibrarysRecord)
{
    ifc::ILibInfo* record = raw(modulePath);
    ASSERT_NE(record, nullptr);
    LibInfo const lib(record);

    EXPECT_TRUE(lib.ok());
    EXPECT_TRUE(lib.status().isEmpty()) << str(lib.status());
    EXPECT_EQ(str(lib.name()), "Test Lights");
    EXPECT_EQ(str(lib.author()), "Quelt tests");
    EXPECT_EQ(str(lib.description()), "Two light types with procedures.");
    EXPECT_EQ(str(lib.url()), "https://example.invalid/lights");
    EXPECT_EQ(str(lib.prefix()), "lt");
    EXPECT_EQ(str(lib.version()), "1.2.0");
    EXPECT_EQ(str(lib.sdkVersion()), "26.4.0.0");
    EXPECT_EQ(str(lib.libPath()), modulePath);
    EXPECT_EQ(str(lib.file()), "lights-1.2");
    EXPECT_FALSE(lib.id().isEmpty());
    EXPECT_EQ(str(lib.id()), str(record->id()));
    EXPECT_EQ(str(lib.libHash()), str(record->libHash()));
    EXPECT_NE(str(lib.qndText()).find("ltPoint"), std::string::npos);
    EXPECT_NE(str(lib.svgIcon()).find("<svg"), std::string::npos);

    // The summary names the types the library defines in the scene it is
    // given; the handle passes the scene's interface, or null for an empty one.
    Scene const scene(internal.get());
    std::string const summary = str(lib.summary(scene));
    EXPECT_EQ(summary, str(record->summary(internal.get())));
    EXPECT_NE(summary.find("ltPoint"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("ltHidden"), std::string::npos) << summary; // abstract
    EXPECT_EQ(str(lib.summary(Scene(nullptr))), str(record->summary(nullptr)));
}

TEST_F(LoadedLibrary, CoreLibraryHasNoPrefixAndNoDocumentText)
{
    ifc::ILibInfo* record = raw("quelt_nodes.qnd");
    ASSERT_NE(record, nullptr);
    LibInfo const core(record);
    EXPECT_TRUE(core.ok());
    EXPECT_FALSE(core.name().isEmpty());
    EXPECT_TRUE(core.prefix().isEmpty());
    EXPECT_TRUE(core.qndText().isEmpty());
}

TEST_F(LoadedLibrary, RenderedIconBelongsToTheSvgHandle)
{
    LibInfo const lib(raw(modulePath));
    ASSERT_FALSE(lib.isNull());
    Svg icon = lib.renderSvg(24, 20, 0xff000000u, false);
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.ok()) << str(icon.status());
    EXPECT_EQ(icon.xres(), 24);
    EXPECT_EQ(icon.yres(), 20);
    {
        Svg const copy = icon;
        EXPECT_EQ(copy, icon);
    }
    EXPECT_TRUE(icon.ok()); // the copy's release left the icon to the handle

    // Each call makes a new icon.
    EXPECT_NE(lib.renderSvg(24, 20, 0u, false), icon);
}

TEST(LibInfoHandle, LoadThroughTheHandle)
{
    TempDir dir;
    std::string const libs = dir.dir("libs");
    copyModule("lights", libs);

    auto* record = new impl::LibRecord(); // its creator's reference
    LibInfo lib(record);
    record->decRef();
    EXPECT_FALSE(lib.ok());

    {
        LogCapture log;
        EXPECT_FALSE(lib.load(String((libs + "/missing.qnl").c_str())));
        EXPECT_FALSE(lib.ok());
        EXPECT_FALSE(lib.status().isEmpty());
    }

    std::string const path = libs + "/lights.qnl";
    ASSERT_TRUE(lib.load(String(path.c_str()))) << str(lib.status());
    EXPECT_TRUE(lib.ok());
    EXPECT_EQ(str(lib.prefix()), "lt");
    EXPECT_EQ(str(lib.libPath()), fs::canonical(path).string());
}
