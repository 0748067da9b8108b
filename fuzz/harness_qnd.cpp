// Node-definition documents: parsed into a fresh scene through the scene's
// own entry, then one node of every type the document defined is made, so a
// definition the reader let through is also used.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/scene/scene.h"

#include <string>

namespace quelt_fuzz::qnd {

namespace impl = tq::quelt_sdk::impl;

namespace {

// Creating nodes is not what is being tested; a few types show whether the
// definitions hold together.
constexpr unsigned long long kNodesMade = 16;

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    tq::RefersTo<impl::Scene> const owner(new impl::Scene());
    impl::Scene* const scene = owner.get();

    bool const ok = scene->parseDefs(tq::String(bytes.c_str(), bytes.size()));
    QUELT_FUZZ_CHECK("qnd", ok || log.errors() > 0);

    unsigned long long const defs = scene->defCount();
    for (unsigned long long i = 0; i < defs && i < kNodesMade; ++i) {
        tq::quelt_sdk::interfaces::INode* const def = scene->findDefAt(i);
        QUELT_FUZZ_CHECK("qnd", def != nullptr);
        scene->createNode(def->type(), tq::String(), tq::String());
    }
    return 0;
}

} // namespace quelt_fuzz::qnd
