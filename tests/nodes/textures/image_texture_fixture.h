#pragma once

// Image-texture nodes of the core definitions, whose procedures this
// program finds by name (it exports its symbols), so a node made here has
// run its Init; prepared and evaluated through the node model as a render
// reads them. Image files are written with OpenImageIO into a folder of the
// test's own.

#include "nodes/textures/file_texture.h"
#include "nodes/textures/image_textures.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <string>
#include <vector>

namespace image_texture_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::math::Vec3d;
using tq::quelt::float2;
using tq::quelt_sdk::EvalCtx;
using tq_test::LogCapture;

// One attribute written into an image file's header.
struct Attribute {
    char const* name;
    int value;
};

// Writes `pixels` (width · height · channels floats, rows from the top) in
// the format the extension names, at its own pixel type. False on failure.
inline bool writeImage(std::string const& path, int width, int height, int channels, OIIO::TypeDesc type,
                       std::vector<float> const& pixels, std::vector<Attribute> const& attributes = {})
{
    auto out = OIIO::ImageOutput::create(path);
    if (!out)
        return false;
    OIIO::ImageSpec spec(width, height, channels, type);
    for (Attribute const& a : attributes)
        spec.attribute(a.name, a.value);
    bool const ok = out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
    return out->close() && ok;
}

// A context with sixteen copies of one UV pair.
struct UvContext {
    float2 uvs[16];
    EvalCtx ctx;

    explicit UvContext(float u = 0.5f, float v = 0.5f, std::uint32_t flags = 0, std::uint64_t hash = 0)
    {
        for (float2& uv : uvs)
            uv = float2{u, v};
        ctx.uvs = uvs;
        ctx.uvCount = 16;
        ctx.flags = flags;
        ctx.hash = hash;
    }
};

// Public throughout, so that the case tables' steps reach the helpers.
class ImageTextures : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(scene->loadDefs(String("load-core-nodes-only")));
    }
    // A node of the type, made (and so Init'ed) by the scene.
    impl::Node* make(char const* type, char const* name = "tex")
    {
        auto* node = dynamic_cast<impl::Node*>(scene->createNode(String(type), String(name), String()));
        EXPECT_NE(node, nullptr) << type;
        if (node) {
            EXPECT_NE(node->data(), nullptr) << type << " found no procedures";
        }
        return node;
    }

    // A file texture of the file in the test's folder, prepared, with its
    // colour output connected (so that the image is needed).
    impl::Node* fileTexture(std::string const& fileName, std::vector<std::pair<char const*, char const*>> settings = {},
                            char const* name = "tex")
    {
        impl::Node* node = make("fileTexture", name);
        setFile(node, fileName);
        for (auto const& [input, value] : settings)
            node->findInput(String(input))->setString(String(value));
        need(node);
        EXPECT_TRUE(node->nodePrep());
        return node;
    }

    // Names the file by directory, stem and extension, as a host does.
    void setFile(impl::Node* node, std::string const& fileName)
    {
        std::string::size_type const dot = fileName.rfind('.');
        std::string const stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
        std::string const ext = dot == std::string::npos ? std::string() : fileName.substr(dot);
        node->findInput(String("dir"))->setString(String(dir.path().c_str()));
        node->findInput(String("file"))->setString(String(stem.c_str()));
        node->findInput(String("ext"))->setString(String(ext.c_str()));
    }

    // Connects the colour output to a material input, as a render does.
    void need(impl::Node* node)
    {
        if (!m_user)
            m_user = dynamic_cast<impl::Node*>(scene->createNode(String("lambert"), String("user"), String()));
        ASSERT_NE(m_user, nullptr);
        ifc::IInput* input = m_user->findInput(String("reflectance"));
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->connect(node->outputNamed(String("outColor"))));
    }

    static FileTexture& record(impl::Node* node) { return *static_cast<FileTexture*>(node->data()); }

    std::string path(char const* name) const { return dir.file(name); }

    static Rgbad colour(impl::Node* node, char const* output, EvalCtx& ctx)
    {
        Rgbad value{{-1, -1, -1, -1}};
        EXPECT_TRUE(node->outputNamed(String(output))->evalRgba(value, &ctx)) << output;
        return value;
    }
    static Vec3d vector(impl::Node* node, char const* output, EvalCtx& ctx)
    {
        Vec3d value{-1, -1, -1};
        EXPECT_TRUE(node->outputNamed(String(output))->evalVec3(value, &ctx)) << output;
        return value;
    }
    static double real(impl::Node* node, char const* output, EvalCtx& ctx)
    {
        double value = std::nan("");
        EXPECT_TRUE(node->outputNamed(String(output))->evalReal(value, &ctx)) << output;
        return value;
    }

    tq_test::TempDir dir{"image-textures"};
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();

private:
    impl::Node* m_user = nullptr;
};

} // namespace image_texture_test
