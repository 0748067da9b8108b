#pragma once

// A scene with the real core definitions, a folder of its own for texture
// sets, and one "pbr" node: what the pbr material's tests share. The image
// files hold no image; resolution goes by their names alone.

#include "core/io/tq_zip.h"
#include "nodes/smart/pbr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "tests/nodes/smart/smart_fixture.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace pbr_test {

using namespace smart_test;

class PbrScene : public SmartScene {
protected:
    void SetUp() override
    {
        SmartScene::SetUp();
        ASSERT_TRUE(dir.ok());
        p = make("pbr", "p");
    }

    // Writes the files (names relative to the set folder) and returns the
    // full path of the first.
    std::string files(std::initializer_list<char const*> names)
    {
        std::string first;
        for (char const* name : names) {
            std::string const path = dir / name;
            std::ofstream(path) << "x";
            if (first.empty())
                first = path;
        }
        return first;
    }

    // An archive of the given entries, each holding a few bytes.
    std::string archive(char const* name, std::initializer_list<char const*> entries)
    {
        std::string const scratch = dir / "scratch.bin";
        std::ofstream(scratch) << "x";
        std::string const path = dir / name;
        tq::impl::ZipWriter zip;
        EXPECT_TRUE(zip.create(path.c_str()));
        for (char const* entry : entries)
            EXPECT_TRUE(zip.addFile(entry, scratch.c_str()));
        EXPECT_TRUE(zip.finalize());
        return path;
    }

    void setPath(std::string const& path) { ASSERT_TRUE(p.setPath(String(path.c_str()))); }

    Input override(char const* channel) { return p[String("overrides")][String(channel)]; }

    tq::nodes::Pbr& data() const { return *static_cast<tq::nodes::Pbr*>(p.get()->data()); }

    // The output as Eval answers it through the node data.
    template <class T>
    bool eval(char const* output, T& value, Node const& node) const
    {
        tq::quelt_sdk::EvalCtx ctx;
        ctx.nodeData = node.get()->data();
        ctx.output = node.output(String(output)).get();
        return pbrEval(&ctx, &value);
    }

    std::string evalString(char const* output) const
    {
        String value;
        EXPECT_TRUE(eval(output, value, p)) << output;
        return value.buf();
    }

    tq_test::TempDir dir{"pbr"};
    Node p;
};

} // namespace pbr_test
