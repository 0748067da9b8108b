#pragma once

// What the tests of whole USD imports share: stages written as files of their
// own name and imported into the test's scene through the entry, a progress
// receiver that records what it is told, and the log of the run.

#include "importer_usd_test_support.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/import/import_usd.h"
#include "tests/support/log_capture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace usd_import_test {

class RecordingProgress : public tq::quelt_sdk::SceneProgress {
public:
    void onProgress(tq::String text, double fraction) override
    {
        steps.emplace_back(text.buf(), fraction);
        if (onStep)
            onStep();
    }

    std::vector<std::pair<std::string, double>> steps;
    // Called at every step, inside the import.
    std::function<void()> onStep;
};

// The messages of one type, in order.
inline std::vector<std::string> messages(tq_test::LogCapture const& log, tq::LogType type)
{
    std::vector<std::string> out;
    for (auto const& [t, text] : log.entries())
        if (t == type)
            out.push_back(text);
    return out;
}

inline tq::math::Mat4d transformOf(tq::quelt_sdk::Node node)
{
    return node[tq::String("steps")][0ull][tq::String("xform")].asMat4(false, nullptr);
}

class ImportRunTest : public ImporterUsdTest {
protected:
    // Writes the usda body under name and imports it through the entry.
    int importStage(std::string const& name, std::string const& body, bool importIntoScene = false,
                    tq::quelt_sdk::SceneProgress* progress = nullptr)
    {
        return importFile(files.write(name, body), importIntoScene, progress);
    }
    int importFile(std::string const& path, bool importIntoScene = false,
                   tq::quelt_sdk::SceneProgress* progress = nullptr)
    {
        return tq::quelt_sdk::importUsd(tq::String(path.c_str()), scene, root, progress, importIntoScene);
    }
};

} // namespace usd_import_test
