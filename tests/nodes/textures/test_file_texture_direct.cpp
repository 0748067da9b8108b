// The file texture's colour read straight from its linear copy, as a
// material binds it: the same bits as the read through the node, wherever it
// answers, and no binding wherever the node's Eval does more than the lookup.

#include "tests/nodes/textures/image_texture_fixture.h"

#include "quelt_sdk/model/direct_colour.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>

namespace image_texture_test {
namespace {

using tq::quelt_sdk::DirectColour;

class FileTextureDirect : public ImageTextures {
public:
    // A material's colour input linked to the texture's colour output.
    ifc::IInput* colourInput(impl::Node* texture)
    {
        auto* user = dynamic_cast<impl::Node*>(
            scene->createNode(String("lambert"), String(("reader" + std::to_string(readers++)).c_str()), String()));
        EXPECT_NE(user, nullptr);
        ifc::IInput* input = user->findInput(String("reflectance"));
        EXPECT_TRUE(input->connect(texture->outputNamed(String("outColor"))));
        return input;
    }

    static DirectColour const* bindingOf(impl::Node* texture, char const* output = "outColor")
    {
        return texture->directColour(texture->outputNamed(String(output)));
    }

    // The colour as the engine reads a linked input: doubles narrowed.
    static bool throughTheNode(ifc::IInput* input, float u, float v, float* rgb)
    {
        UvContext at(u, v);
        Rgbad value{};
        if (!input->getRgba(value, true, &at.ctx))
            return false;
        for (int i = 0; i < 3; ++i)
            rgb[i] = float(value[std::size_t(i)]);
        return true;
    }

    int readers = 0;
};

// A 5 x 3 image has no symmetry to hide a swapped axis or a flipped row; the
// second one holds values outside [0, 1] after its conversion, which the
// output limits.
struct ImageCase {
    char const* file;
    char const* colorSpace;
    OIIO::TypeDesc type;
};

std::vector<float> texels(bool wide)
{
    std::vector<float> pixels;
    for (int i = 0; i < 15; ++i) {
        float const r = float(i) / 14.0f, g = float(i * i % 7) / 6.0f, b = float((i * 5) % 3) / 2.0f;
        if (wide)
            pixels.insert(pixels.end(), {3.0f * r - 1.0f, 2.5f * g, -0.5f + b});
        else
            pixels.insert(pixels.end(), {r, g, b});
    }
    return pixels;
}

// Filters by interpolation name, orientations forced by name and by the
// default, and coordinates inside, on the edges, beyond them (which repeat
// the image) and negative.
TEST_F(FileTextureDirect, GivesTheNodesColourForEveryFilterOrientationAndWrap)
{
    ImageCase const images[] = {{"ramp.png", "auto", OIIO::TypeDesc::UINT8},
                                {"wide.exr", "sRGB", OIIO::TypeDesc::FLOAT}};
    char const* const filters[] = {"none", "bilinear", "bicubic"};
    char const* const orientations[] = {"useExif", "rotateRight", "flipVertical", "transverse"};
    float2 const points[] = {{0.5f, 0.5f},     {0.0f, 0.0f},      {0.9999f, 0.0001f}, {0.1f, 0.95f},
                             {0.37f, 0.61f},   {1.25f, 0.5f},     {-0.25f, 1.75f},    {3.1f, -2.6f},
                             {-0.999f, 0.02f}, {0.99999f, 0.99999f}};
    int made = 0;
    for (ImageCase const& image : images) {
        bool const wide = std::string(image.file).ends_with(".exr");
        ASSERT_TRUE(writeImage(path(image.file), 5, 3, 3, image.type, texels(wide)));
        for (char const* filter : filters) {
            for (char const* orientation : orientations) {
                SCOPED_TRACE(std::string(image.file) + " " + filter + " " + orientation);
                std::string const name = "tex" + std::to_string(made++);
                impl::Node* texture = fileTexture(
                    image.file,
                    {{"colorSpace", image.colorSpace}, {"interpolation", filter}, {"orientation", orientation}},
                    name.c_str());
                ifc::IInput* input = colourInput(texture);
                DirectColour const* const direct = bindingOf(texture);
                ASSERT_NE(direct, nullptr);
                ASSERT_NE(direct->texels, nullptr);
                // Outside the image, where an orientation takes an edge
                // coordinate to the far side, the node gives its border.
                float const nan = std::numeric_limits<float>::quiet_NaN();
                float border[3];
                ASSERT_TRUE(throughTheNode(input, nan, nan, border));
                bool clamped = false;
                int directReads = 0;
                for (float2 const& p : points) {
                    SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
                    float2 uvs[16];
                    for (float2& uv : uvs)
                        uv = p;
                    float want[3], seen[3];
                    ASSERT_TRUE(throughTheNode(input, p.x, p.y, want));
                    if (!direct->read(uvs, seen)) {
                        for (int i = 0; i < 3; ++i)
                            EXPECT_EQ(want[i], border[i]) << "declined inside the image, channel " << i;
                        continue;
                    }
                    ++directReads;
                    for (int i = 0; i < 3; ++i) {
                        EXPECT_EQ(std::bit_cast<std::uint32_t>(seen[i]), std::bit_cast<std::uint32_t>(want[i]))
                            << "channel " << i << ": " << seen[i] << " against " << want[i];
                        clamped = clamped || seen[i] == 0.0f || seen[i] == 1.0f;
                    }
                }
                EXPECT_GE(directReads, int(std::size(points)) - 2);
                if (wide) {
                    EXPECT_TRUE(clamped) << "the wide image should reach the output's limits";
                }
            }
        }
    }
}

// Where the coordinate wraps onto the far edge (a tiny negative one), is not
// a number, or the point has no UV sets, the node gives its border: the
// direct read declines and leaves the colour alone.
TEST_F(FileTextureDirect, DeclinesWhereTheNodeGivesItsBorder)
{
    ASSERT_TRUE(writeImage(path("ramp.png"), 5, 3, 3, OIIO::TypeDesc::UINT8, texels(false)));
    impl::Node* texture = fileTexture("ramp.png", {{"interpolation", "bilinear"}});
    DirectColour const* const direct = bindingOf(texture);
    ASSERT_NE(direct, nullptr);
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float2 const points[] = {{-1e-9f, 0.5f}, {0.5f, -1e-9f}, {nan, 0.5f}, {0.5f, nan}};
    for (float2 const& p : points) {
        float2 uvs[16];
        for (float2& uv : uvs)
            uv = p;
        float rgb[3] = {-7.0f, -7.0f, -7.0f};
        EXPECT_FALSE(direct->read(uvs, rgb)) << p.x << ", " << p.y;
        EXPECT_EQ(rgb[0], -7.0f);
    }
    float rgb[3];
    EXPECT_FALSE(direct->read(nullptr, rgb));
}

// Every setting under which Eval does more than the linear copy's lookup
// leaves no binding, and the binding follows the texture's Prep in place: a
// material that bound it before reads nothing stale after a change.
TEST_F(FileTextureDirect, BindsOnlyAPlainLookupAndFollowsEveryPrep)
{
    ASSERT_TRUE(writeImage(path("ramp.png"), 5, 3, 3, OIIO::TypeDesc::UINT8, texels(false)));
    std::vector<float> withAlpha;
    for (int i = 0; i < 15; ++i)
        withAlpha.insert(withAlpha.end(), {0.2f, 0.4f, 0.6f, float(i) / 14.0f});
    ASSERT_TRUE(writeImage(path("alpha.png"), 5, 3, 4, OIIO::TypeDesc::UINT8, withAlpha));
    ASSERT_TRUE(writeImage(path("linear.exr"), 5, 3, 3, OIIO::TypeDesc::FLOAT, texels(false)));

    struct Case {
        char const* what;
        char const* file;
        std::function<void(impl::Node*)> set;
    };
    Case const cases[] = {
        {"inverted", "ramp.png", [](impl::Node* n) { n->findInput(String("invert"))->setBool(true); }},
        {"varied", "ramp.png", [](impl::Node* n) { n->findInput(String("variation"))->setReal(0.5); }},
        {"projected", "ramp.png", [](impl::Node* n) { n->findInput(String("projection"))->setString(String("planar")); }},
        {"with alpha", "alpha.png", [](impl::Node*) {}},
        {"linear already", "linear.exr", [](impl::Node*) {}},
    };
    int made = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const name = "case" + std::to_string(made++);
        impl::Node* texture = make("fileTexture", name.c_str());
        setFile(texture, c.file);
        need(texture);
        c.set(texture);
        ASSERT_TRUE(texture->nodePrep());
        DirectColour const* const direct = bindingOf(texture);
        EXPECT_TRUE(direct == nullptr || direct->texels == nullptr);
    }

    impl::Node* texture = fileTexture("ramp.png", {}, "followed");
    EXPECT_EQ(bindingOf(texture, "outColorInv"), nullptr);
    EXPECT_EQ(bindingOf(texture, "outVector"), nullptr);
    DirectColour const* const bound = bindingOf(texture);
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(bound->texels, nullptr);

    texture->findInput(String("invert"))->setBool(true);
    ASSERT_TRUE(texture->nodePrep());
    EXPECT_EQ(bound->texels, nullptr) << "an inverted texture is read through its node";
    texture->findInput(String("invert"))->setBool(false);
    texture->findInput(String("orientation"))->setString(String("rotate180"));
    ASSERT_TRUE(texture->nodePrep());
    EXPECT_NE(bound->texels, nullptr);
    EXPECT_EQ(bound->orientation, 3);

    // A coordinate from elsewhere is the node's to read.
    impl::Node* texform = make("texform", "moved");
    ASSERT_TRUE(texture->findInput(String("uvCoord"))->connect(texform->outputNamed(String("outUV"))));
    EXPECT_EQ(bindingOf(texture), nullptr);
}

} // namespace
} // namespace image_texture_test
