#pragma once

// A scene holding the small node types of the records tests
// (tests/data/qnd/records.qnd), parsed without a library so that no
// procedure is bound: each test calls the procedures it tests itself, on a
// node-data slot of its own.

#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace records_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::EvalCtx;
using tq_test::LogCapture;

inline std::string str(String const& text)
{
    return text.buf();
}

class RecordsScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream file(QUELT_TEST_DATA_DIR "/qnd/records.qnd");
        ASSERT_TRUE(file.good());
        std::ostringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(scene->parseDefs(String(text.str().c_str())));
    }

    impl::Node* make(char const* type, char const* name)
    {
        auto* node = dynamic_cast<impl::Node*>(scene->createNode(String(type), String(name), String()));
        EXPECT_NE(node, nullptr) << type;
        return node;
    }

    ifc::IInput* in(ifc::INode* node, char const* name) { return node->findInput(String(name)); }
    ifc::IOutput* out(ifc::INode* node, char const* name) { return node->outputNamed(String(name)); }

    // A context that asks for the output with the node data in the slot, as
    // the output's evaluation sets it up.
    static EvalCtx asking(ifc::IOutput* output, void* data)
    {
        EvalCtx ctx;
        ctx.output = output;
        ctx.nodeData = data;
        return ctx;
    }

    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();
};

} // namespace records_test
