// An input's value and default as value text.

#include "tests/quelt_sdk/node_test_support.h"

#include "quelt_sdk/model/attrinfo.h"

#include <gtest/gtest.h>

namespace node_test {
namespace {

using tq::math::Rgbad;

// GoogleTest builds a new fixture for each test, so every test starts with a node that has no
// inputs yet. The pointers from make are borrowed: the node holds the reference.
class InputText : public ::testing::Test {
protected:
    ifc::IInput* make(char const* name, AttrType type) { return node->createInput(String(name), type); }
    Owned<impl::Node> node{new impl::Node(nullptr, String("t"), String("n"))};
};

TEST_F(InputText, DefaultsPrintInValueTextForm)
{
    struct Case {
        AttrType type;
        std::function<void(ifc::IInput*)> setDefault;
        char const* text;
    };
    // Reals carry an f and drop a needless fraction (2.0 gives 2f), unsigned values carry a u, and
    // signed ones stay bare. Strings come back quoted, with a backslash before each inner quote.
    std::vector<Case> const cases = {
        {AttrType::Rgba, [](ifc::IInput* i) { i->setDefaultValRgba(Rgbad{1, 1, 1, 1}); }, "rgba(1 1 1 1)"},
        {AttrType::Real, [](ifc::IInput* i) { i->setDefaultValReal(0.25); }, "0.25f"},
        {AttrType::Real, [](ifc::IInput* i) { i->setDefaultValReal(2.0); }, "2f"},
        {AttrType::UInt, [](ifc::IInput* i) { i->setDefaultValUInt(7); }, "7u"},
        {AttrType::Int, [](ifc::IInput* i) { i->setDefaultValInt(-3); }, "-3"},
        {AttrType::Bool, [](ifc::IInput* i) { i->setDefaultValBool(true); }, "true"},
        {AttrType::String, [](ifc::IInput* i) { i->setDefaultValString(String("say \"hi\"")); }, "\"say \\\"hi\\\"\""},
    };
    int n = 0;
    for (Case const& c : cases) {
        // The counter gives each row its own name, x0 to x6. A repeated name would return the
        // input of an earlier row instead of a new one.
        ifc::IInput* input = make(("x" + std::to_string(n++)).c_str(), c.type);
        c.setDefault(input);
        EXPECT_EQ(str(input->defaultToString()), c.text);
    }
}

TEST_F(InputText, WithoutADefaultTheZeroFormOfTheType)
{
    struct Case {
        AttrType type;
        char const* text;
    };
    // Value types give zeros in every component, so a quaternion gives four zeros and not the
    // identity. Types without a plain value give null.
    std::vector<Case> const cases = {
        {AttrType::Bool, "false"},   {AttrType::Int, "0"},        {AttrType::UInt, "0u"},
        {AttrType::Real, "0f"},      {AttrType::Vec3, "vec3(0 0 0)"}, {AttrType::Quat, "quat(0 0 0 0)"},
        {AttrType::Rgba, "rgba(0 0 0 0)"}, {AttrType::Mat3, "mat3(0 0 0 0 0 0 0 0 0)"}, {AttrType::String, "\"\""},
        {AttrType::Null, "null"},    {AttrType::Node, "null"},    {AttrType::Buffer, "null"},
        {AttrType::Array, "null"},   {AttrType::Object, "null"},
    };
    int n = 0;
    for (Case const& c : cases) {
        // An input without metadata of its own and without an array parent.
        auto* input = new impl::Input(nullptr, nullptr, String::format("y%d", n++), c.type,
                                      AttrType::Real);
        // With the metadata dropped there is no stored default to print, so the text has to come
        // from the type alone.
        input->setInfo(nullptr);
        EXPECT_EQ(str(input->defaultToString()), c.text) << impl::attrTypeName(c.type);
        input->decRef();
    }
}

TEST_F(InputText, ValueTextAgainstDefaultText)
{
    ifc::IInput* u = make("u", AttrType::Null);
    EXPECT_EQ(str(u->valueToString()), "null");
    EXPECT_EQ(str(u->defaultToString()), "null");

    ifc::IInput* p = make("p", AttrType::Buffer);
    float values[2] = {1.5f, 2};
    BufRef b;
    b.ptr = values;
    b.type = DataType::Float;
    b.count = 2;
    // Setting the value leaves the default untouched. The buffer text names the element type and
    // count, and its elements carry no f suffix, unlike a single Real.
    p->setBuffer(b);
    EXPECT_EQ(str(p->defaultToString()), "null");
    EXPECT_EQ(str(p->valueToString()), "float[2]{1.5 2}");

    ifc::IInput* r = make("r", AttrType::Real);
    r->setReal(0.125);
    EXPECT_EQ(str(r->valueToString()), "0.125f");
    EXPECT_EQ(str(r->defaultToString()), "0f"); // the default made at creation
}

} // namespace
} // namespace node_test
