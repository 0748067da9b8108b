// The whole-scene copy the engine takes before every render. The generated
// scene has the shape of a large model: a world transform placing many
// transforms, each holding one mesh with a small point buffer, each mesh
// wearing its own material whose colour is connected to a texture. Every
// declared input carries metadata, as the definition reader gives it, so the
// copy's duplication of metadata is measured too.
//
// Reported: the time of one copy and, as "per_node", the time per node of
// the source. Releasing the copy is outside the measured time.

#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::quelt_sdk::AttrType;

struct InputDef {
    char const* name;
    AttrType type;
};

ifc::INode* define(impl::Scene& scene, char const* type, char const* base, std::vector<InputDef> const& inputs)
{
    ifc::INode* prototype = scene.defineNode(String(type));
    if (base)
        prototype->bases().push_back(String(base));
    for (InputDef const& def : inputs) {
        ifc::IInput* input = def.type == AttrType::Array ? prototype->createArray(String(def.name), AttrType::Node)
                                                         : prototype->createInput(String(def.name), def.type);
        static_cast<impl::Input*>(input)->ensureInfo(def.type);
    }
    return prototype;
}

ifc::IInput* in(ifc::INode* node, char const* name)
{
    return node->inputNamed(String(name));
}

// Groups of four nodes (transform, mesh, material, texture) under one world.
class GeneratedScene {
public:
    explicit GeneratedScene(int64_t nodes)
    {
        impl::Scene& s = *m_scene.get();
        define(s, "xform", nullptr, {{"children", AttrType::Array}, {"visibility", AttrType::String}});
        define(s, "mesh", "geometry",
               {{"material", AttrType::Node}, {"points", AttrType::Buffer}, {"subdivision", AttrType::Int}});
        define(s, "shader", "material", {{"color", AttrType::Rgba}, {"roughness", AttrType::Real}});
        define(s, "tex", "texture", {{"file", AttrType::String}, {"scale", AttrType::Real}})
            ->createOutput(String("outColor"), AttrType::Rgba);

        std::vector<float> points(24);
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = static_cast<float>(i);
        tq::BufRefT<float> buffer;
        buffer.ptr = points.data();
        buffer.count = points.size();

        ifc::INode* world = s.createNode(String("xform"), String("world"), String());
        ifc::IInput* children = in(world, "children");
        // Names are given, not made unique by the scene: the search for a free
        // number would dominate building a scene this large.
        for (int64_t group = 0; group < nodes / 4; ++group) {
            ifc::INode* tex = s.createNode(String("tex"), String::format("tex%lld", static_cast<long long>(group)), String());
            in(tex, "file")->setString(String("textures/wood.png"));
            in(tex, "scale")->setReal(2.0);
            ifc::INode* mat = s.createNode(String("shader"), String::format("mat%lld", static_cast<long long>(group)), String());
            in(mat, "color")->connect(tex->outputNamed(String("outColor")));
            in(mat, "roughness")->setReal(0.3);
            ifc::INode* mesh = s.createNode(String("mesh"), String::format("mesh%lld", static_cast<long long>(group)), String());
            in(mesh, "material")->setNode(mat);
            in(mesh, "points")->setBuffer(buffer);
            ifc::INode* xform = s.createNode(String("xform"), String::format("xform%lld", static_cast<long long>(group)), String());
            in(xform, "visibility")->setString(String("inherit"));
            in(xform, "children")->appendElement()->setNode(mesh);
            children->appendElement()->setNode(xform);
        }
    }

    impl::Scene& scene() { return *m_scene.get(); }

private:
    tq::RefersTo<impl::Scene> m_scene{new impl::Scene()};
};

void BM_SceneClone(benchmark::State& state)
{
    GeneratedScene source(state.range(0));
    auto const nodes = static_cast<double>(source.scene().nodeCount());
    for (auto _ : state) {
        ifc::IScene* copy = source.scene().clone();
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        tq::RefersTo<ifc::IScene> release(copy); // takes and drops the first reference
        release = tq::RefersTo<ifc::IScene>();
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
    state.counters["per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SceneClone)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
