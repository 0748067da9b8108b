#pragma once

// Preview surfaces translated into material nodes: a usda material made of
// one "UsdPreviewSurface" shader (its inputs given as usda lines) and the
// textures it may name, and what the material node's members hold.

#include "tests/usd/shading/shading_test_support.h"

#include "core/math/tq_math_color.h"

#include <string>

namespace usd_shading_test {

// Textures a surface's inputs can be connected to: </Mat/Tex.outputs:rgb>,
// </Mat/Tex2...>, a normal map source </Mat/Bumps...> and </Mat/Height...>.
inline std::string surfaceNetwork(std::string const& surfaceLines, std::string const& material = "Mat")
{
    std::string const m = "/" + material;
    return "def Material \"" + material + "\"\n{\n    def Shader \"Surface\"\n    {\n" +
           "        uniform token info:id = \"UsdPreviewSurface\"\n" + surfaceLines + "\n    }\n" +
           "    def Shader \"Tex\"\n    {\n        uniform token info:id = \"UsdUVTexture\"\n    }\n" +
           "    def Shader \"Tex2\"\n    {\n        uniform token info:id = \"UsdUVTexture\"\n    }\n" +
           "    def Shader \"Bumps\"\n    {\n        uniform token info:id = \"UsdUVTexture\"\n    }\n" +
           "    def Shader \"Height\"\n    {\n        uniform token info:id = \"UsdUVTexture\"\n    }\n}\n";
}

class PreviewSurfaceTest : public ShadingTest {
protected:
    // The material node of a network whose surface has the given lines.
    Node surface(std::string const& lines, std::string const& material = "Mat")
    {
        open(surfaceNetwork(lines, material), "surface" + std::to_string(++m_networks) + ".usda");
        std::string const path = "/" + material;
        return translate((path + "/Surface").c_str(), "", path.c_str());
    }
    static Input member(Node node, char const* layer, char const* name)
    {
        return node[String(layer)][String(name)];
    }
    static double real(Node node, char const* layer, char const* name) { return member(node, layer, name).asReal(); }
    static std::string link(Node node, char const* layer, char const* name)
    {
        return linkOf(member(node, layer, name));
    }

private:
    int m_networks = 0;
};

// The single-precision 0.18 of the default diffuse colour, widened.
constexpr double defaultGrey = 0.18000000715255737;

} // namespace usd_shading_test
