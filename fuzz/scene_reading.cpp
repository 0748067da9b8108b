#include "fuzz/scene_reading.h"

#include "fuzz/fuzz_support.h"

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/qnd/nodedefs.h"
#include "quelt_sdk/scene/scene.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace quelt_fuzz {

namespace impl = tq::quelt_sdk::impl;

namespace {

// Drops the labels and help texts from a definition document: each node
// carries its own copies of them, and copying those would cost far more than
// the read under test. Types, inputs, defaults and limits stay.
void stripTexts(nlohmann::json& value)
{
    if (value.is_object()) {
        for (char const* key : {"help", "label", "labels"})
            value.erase(key);
    }
    if (value.is_object() || value.is_array()) {
        for (auto& member : value)
            stripTexts(member);
    }
}

// The core node types without their texts, defined once. Each input reads
// into a copy, which is as fresh as a new scene and holds the same types.
impl::Scene const& coreScene(char const* harness)
{
    static impl::Scene const* const scene = [harness] {
        auto* made = new impl::Scene();
        made->incRef(); // kept for the whole process
        tq::ds::Vector<unsigned char> const& bytes = tq::quelt_sdk::queltNodeDefs();
        tq::String const text(reinterpret_cast<char const*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
        nlohmann::json document = nlohmann::json::parse(std::string(text.stripComments().buf()), nullptr, false);
        QUELT_FUZZ_CHECK(harness, !document.is_discarded());
        stripTexts(document);
        QUELT_FUZZ_CHECK(harness, made->parseDefs(tq::String(document.dump().c_str())));
        return made;
    }();
    return *scene;
}

} // namespace

void readSceneFile(char const* harness, char const* fileName, std::string const& prefix, uint8_t const* data,
                   size_t size)
{
    LogCount const log;
    std::string const folder = freshFolder();
    std::string const path = folder + "/" + fileName;
    {
        std::string bytes = prefix;
        bytes.append(reinterpret_cast<char const*>(data), size);
        putFile(path, reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size());
    }

    tq::RefersTo<tq::quelt_sdk::interfaces::IScene> const owner(coreScene(harness).clone());
    auto* const scene = dynamic_cast<impl::Scene*>(owner.get());
    QUELT_FUZZ_CHECK(harness, scene != nullptr && scene->nodeCount() == 0);
    unsigned long long const before = scene->nodeCount();

    tq::quelt_sdk::interfaces::INode* const root = scene->read(tq::String(path.c_str()), false, nullptr);
    QUELT_FUZZ_CHECK(harness, onlyInput(folder, fileName));
    if (!root) {
        QUELT_FUZZ_CHECK(harness, log.errors() > 0);
        QUELT_FUZZ_CHECK(harness, scene->nodeCount() == before);
        return;
    }
    // What the reader built must hold together well enough to be written.
    (void)scene->serialize(false, nullptr);
}

} // namespace quelt_fuzz
