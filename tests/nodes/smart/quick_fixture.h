#pragma once

// A scene with a quick material "q1" made from the real core definitions,
// and the helpers the quick-material tests share.

#include "nodes/smart/quick_material.h"
#include "tests/nodes/smart/smart_fixture.h"

#include <cmath>

namespace quick_test {

using namespace smart_test;

class QuickScene : public SmartScene {
protected:
    void SetUp() override
    {
        SmartScene::SetUp();
        q1 = make("quickMaterial", "q1");
    }

    // Sets the type, as a user would, and prepares the node.
    Snapshot prep(char const* type = nullptr)
    {
        if (type)
            q1["type"].setString(String(type));
        EXPECT_TRUE(q1.nodePrep());
        return snapshot(q1);
    }

    tq::nodes::QuickMaterialData& record() const
    {
        return *static_cast<tq::nodes::QuickMaterialData*>(q1.get()->data());
    }

    std::string outNode() const { return q1.output(String("outNode")).asString().buf(); }

    Node q1;
};

} // namespace quick_test
