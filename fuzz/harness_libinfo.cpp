// Node-library files: the bytes are a ".qnd" document loaded as a library
// record, which reads and checks its "libInfo" header. A record that loads
// answers its accessors and renders its icon; one that does not says why.
// A document whose header passes is then loaded into a fresh scene holding
// the core types, where the definitions must agree with the header.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/svg.h"
#include "quelt_sdk/qnd/libinfo.h"
#include "quelt_sdk/scene/scene.h"

#include <string>

namespace quelt_fuzz::libinfo {

namespace {

namespace impl = tq::quelt_sdk::impl;

// The icon of a library is shown small.
constexpr int kIconSide = 16;

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    std::string const folder = freshFolder();
    std::string const name = "mylib-1.qnd";
    std::string const path = folder + "/" + name;
    putFile(path, data, size);
    tq::String const file(path.c_str());

    bool loaded = false;
    {
        auto* record = new impl::LibRecord(); // holds its first reference
        loaded = record->load(file);
        QUELT_FUZZ_CHECK("libinfo", loaded == record->ok());
        QUELT_FUZZ_CHECK("libinfo", loaded == record->status().isEmpty());
        if (loaded) {
            QUELT_FUZZ_CHECK("libinfo", !record->version().isEmpty() && !record->sdkVersion().isEmpty());
            QUELT_FUZZ_CHECK("libinfo", record->prefix().isSimpleCID());
            (void)record->summary(nullptr);
            (void)record->id();
            if (tq::quelt_sdk::interfaces::ISvg* icon = record->renderSvg(kIconSide, kIconSide, 0, false)) {
                icon->incRef();
                icon->decRef();
            }
        }
        record->decRef();
    }
    QUELT_FUZZ_CHECK("libinfo", onlyInput(folder, name));
    if (!loaded)
        return 0;

    tq::RefersTo<tq::quelt_sdk::interfaces::IScene> const owner(coreSceneCopy("libinfo"));
    auto* const scene = static_cast<impl::Scene*>(owner.get());
    unsigned long long const before = scene->defCount();
    bool const ok = scene->loadDefs(file);
    QUELT_FUZZ_CHECK("libinfo", ok || log.errors() > 0);
    QUELT_FUZZ_CHECK("libinfo", scene->defCount() >= before);
    QUELT_FUZZ_CHECK("libinfo", onlyInput(folder, name));
    return 0;
}

} // namespace quelt_fuzz::libinfo
