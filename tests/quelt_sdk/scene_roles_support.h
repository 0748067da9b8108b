#pragma once

// Scenes for the naming, well-known-node and dirty-state tests: a scene whose
// definitions hold the types and inputs the scene's roles rely on (as the
// core node definitions give them), access to its name tables, and an
// observer that counts what it hears.

#include "core/containers/tq_refcounted.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/scene_observer.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace roles_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::AttrType;

inline std::string str(String const& s)
{
    return s.buf();
}

class RoleScene : public impl::Scene {
public:
    bool seqRecorded(char const* base, unsigned long long number) const
    {
        auto const seqs = m_nameSeqs.find(String(base));
        return seqs != m_nameSeqs.end() && seqs->second.contains(number);
    }
    bool anySeqRecorded() const
    {
        for (auto const& [base, numbers] : m_nameSeqs) {
            if (!numbers.empty())
                return true;
        }
        return false;
    }
    unsigned long long rawHash() const { return m_hash.load(); }

    // Defines a type with base types and inputs (name, type[, element type]).
    struct InputDef {
        char const* name;
        AttrType type;
        AttrType elementType = AttrType::Null;
    };
    ifc::INode* define(char const* type, std::initializer_list<char const*> bases, std::initializer_list<InputDef> inputs)
    {
        ifc::INode* prototype = defineNode(String(type));
        if (!prototype)
            return nullptr;
        StringVector list = prototype->bases(); // shares the prototype's storage
        for (char const* base : bases)
            list.push_back(String(base));
        for (InputDef const& input : inputs) {
            if (input.type == AttrType::Array)
                prototype->createArray(String(input.name), input.elementType);
            else
                prototype->createInput(String(input.name), input.type);
        }
        return prototype;
    }

    // The types of the scene's roles and a few ordinary ones.
    void defineCoreTypes()
    {
        define("global", {}, {{"states", AttrType::Array, AttrType::Node}, {"currentState", AttrType::UInt}});
        define("state", {}, {{"world", AttrType::Node}, {"settings", AttrType::Node}});
        define("xform", {},
               {{"children", AttrType::Array, AttrType::Node},
                {"visibility", AttrType::String},
                {"material", AttrType::Node},
                {"subdivision", AttrType::Node},
                {"steps", AttrType::Array, AttrType::Object}});
        define("settings", {},
               {{"camera", AttrType::Node},
                {"environment", AttrType::Node},
                {"beautyPass", AttrType::Node},
                {"defaultMaterial", AttrType::Node},
                {"overrideMaterial", AttrType::Node}});
        define("camera", {}, {{"lens", AttrType::Node}, {"sensor", AttrType::Node}, {"iso", AttrType::Real}});
        define("lens", {}, {{"focal", AttrType::Real}});
        define("sensor", {}, {{"width", AttrType::Real}});
        define("environment", {}, {{"intensity", AttrType::Real}});
        define("beautyPass", {"renderPass"}, {{"samples", AttrType::UInt}});
        define("mesh", {"geometry"}, {{"size", AttrType::Real}, {"bloom", AttrType::Real}});
        define("material", {}, {{"roughness", AttrType::Real}});
        define("glass", {"material"}, {{"ior", AttrType::Real}});
        define("texture", {}, {{"scale", AttrType::Real}});
        define("defaultUVs", {}, {});
    }

    // A material made before the two textures it depends on (its colour is
    // connected to one, its bump refers to the other) and a model wearing
    // it, created in the order matA, texA, texB, model1; the material's inputs
    // carry metadata. Needs the core types.
    struct MaterialGraph {
        ifc::INode* mat = nullptr;
        ifc::INode* texA = nullptr;
        ifc::INode* texB = nullptr;
        ifc::INode* model = nullptr;
    };
    MaterialGraph buildMaterialGraph()
    {
        define("tex", {"texture"}, {})->createOutput(String("outColor"), AttrType::Rgba);
        ifc::INode* shader = define(
            "shader", {"material"},
            {{"color", AttrType::Rgba}, {"bump", AttrType::Node}, {"gloss", AttrType::Real}, {"label", AttrType::String}});
        // Metadata, as the definition reader gives every declared input.
        for (unsigned long long i = 0; i < shader->inputCount(); ++i)
            static_cast<impl::Input*>(shader->inputAt(i))->ensureInfo(AttrType::Null);
        define("model", {"geometry"}, {{"material", AttrType::Node}, {"points", AttrType::Buffer}});
        MaterialGraph g;
        g.mat = createNode(String("shader"), String("matA"), String());
        g.texA = createNode(String("tex"), String("texA"), String());
        g.texB = createNode(String("tex"), String("texB"), String());
        g.model = createNode(String("model"), String("model1"), String());
        g.mat->inputNamed(String("color"))->connect(g.texA->outputNamed(String("outColor")));
        g.mat->inputNamed(String("bump"))->setNode(g.texB);
        g.model->inputNamed(String("material"))->setNode(g.mat);
        return g;
    }

    // Every node of the scene and prototype forgets its flag.
    void clearNodeFlags()
    {
        for (ifc::INode* node : nodeList())
            node->setDirty(false);
    }
};

using SceneRef = tq::RefersTo<RoleScene>;

// Counts what a scene tells it.
class CountingObserver : public tq::quelt_sdk::SceneObserver {
public:
    int calls = 0;
    int groups = 0; // the group brackets among the calls
    std::vector<std::string> added;

    // The calls that told of a change to nodes or inputs.
    int changes() const { return calls - groups; }

    void onNodeAdded(tq::quelt_sdk::Node node) override
    {
        ++calls;
        added.push_back(str(node.get()->id()));
    }
    void onNodeRemoved(tq::quelt_sdk::Node) override { ++calls; }
    void onInputAdded(tq::quelt_sdk::Input) override { ++calls; }
    void onInputRemoved(tq::quelt_sdk::Input) override { ++calls; }
    void onInputChanged(tq::quelt_sdk::Input) override { ++calls; }
    void onInputConnected(tq::quelt_sdk::Input) override { ++calls; }
    void onBeginEventGroup() override { group(); }
    void onEndEventGroup() override { group(); }
    void onBeginUndoGroup() override { group(); }
    void onEndUndoGroup() override { group(); }

private:
    void group()
    {
        ++calls;
        ++groups;
    }
};

// Subscribes for the length of a scope.
class Watch {
public:
    explicit Watch(impl::Scene* scene) : m_scene(scene) { m_scene->subscribe(&observer); }
    ~Watch() { m_scene->unsubscribe(&observer); }
    Watch(Watch const&) = delete;
    Watch& operator=(Watch const&) = delete;
    CountingObserver observer;

private:
    impl::Scene* m_scene;
};

inline ifc::IInput* input(ifc::INode* node, char const* name)
{
    return node->inputNamed(String(name));
}

inline ifc::INode* linked(ifc::INode* node, char const* name)
{
    ifc::INode* out = nullptr;
    input(node, name)->getNode(out, false, nullptr);
    return out;
}

} // namespace roles_test
