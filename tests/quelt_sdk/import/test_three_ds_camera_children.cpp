// An object a 3DS file's keyframer links to a camera stands in the camera's
// own frame, as the file means it: Assimp's reader places it from the
// camera's position alone, as if the camera looked nowhere. The fixture's
// "Box02" is a child of "Camera01"; where the file's own vertices put it is
// where it must render, and its sibling "Box01", below no camera, stays put.

#include "import_test_support.h"

#include "core/containers/tq_bufref.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

using import_test::ImportTest;
using tq::String;
using tq::quelt_sdk::Node;

struct Box {
    std::array<double, 3> lo{1e30, 1e30, 1e30};
    std::array<double, 3> hi{-1e30, -1e30, -1e30};
};

class ThreeDsCameraChildren : public ImportTest {};

TEST_F(ThreeDsCameraChildren, AChildOfACameraStandsWhereTheFilesVerticesPutIt)
{
    std::string const path = std::string(QUELT_TEST_DATA_DIR) + "/models/camera_child.3ds";
    ASSERT_TRUE(scene.read(String(path.c_str()), false, nullptr));
    // The boxes' corners as the file stores them, in its own units, z up.
    struct Expected {
        char const* name;
        Box box;
    };
    Expected const expected[] = {
        {"Box01", {{-24.786, -24.786, 0.0}, {45.869, 23.077, 38.746}}},
        {"Box02", {{-54.890, -97.417, 1.635}, {23.638, -47.205, 27.794}}},
    };
    int found = 0;
    for (tq::quelt_sdk::Path const& meshPath : scene.paths(String("mesh"), false)) {
        Node mesh = meshPath.leaf();
        // Assimp names a 3DS mesh by its number; its node bears the object's name.
        std::string const name = meshPath.parent(0).displayName().buf();
        SCOPED_TRACE(name);
        auto const want = std::find_if(std::begin(expected), std::end(expected),
                                       [&](Expected const& e) { return name == e.name; });
        ASSERT_NE(want, std::end(expected));
        ++found;
        tq::math::Mat4d const world = meshPath.transform(0.0, ~0ull);
        tq::BufRef const points = mesh[String("steps")][0ull][String("points")].asBuffer();
        ASSERT_GT(points.count, 0u);
        Box box;
        auto const* base = static_cast<unsigned char const*>(points.ptr);
        std::size_t const stride = points.stride ? points.stride : 3 * sizeof(float);
        for (std::size_t i = 0; i < points.count; ++i) {
            float const* p = reinterpret_cast<float const*>(base + points.offset + i * stride);
            for (int c = 0; c < 3; ++c) {
                double const q = world[c] * p[0] + world[4 + c] * p[1] + world[8 + c] * p[2] + world[12 + c];
                box.lo[c] = std::min(box.lo[c], q);
                box.hi[c] = std::max(box.hi[c], q);
            }
        }
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(box.lo[c], want->box.lo[c], 0.01) << c;
            EXPECT_NEAR(box.hi[c], want->box.hi[c], 0.01) << c;
        }
    }
    EXPECT_EQ(found, 2);
}

} // namespace
