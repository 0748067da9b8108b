// Scene files that read cleanly but hold values far outside their inputs'
// ranges, given to the command-line host: each must render and exit 0. Each
// once crashed the render or never let it finish.

#include "tests/apps/host_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

using host_test::slurp;

TEST(RenderHostileValues, RenderedAndTheHostExitsZero)
{
    tq_test::TempDir const tmp("host-hostile");
    struct Case {
        char const* scene;
        char const* what;
    };
    Case const cases[] = {
        {"bevel-radius.qsa", "a bevel radius of 3e38 mm: the render aborted on the first bevelled hit"},
        {"noise-octaves.qsa", "4,294,967,295 noise octaves: every lookup summed them all"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path const scene = fs::path(QUELT_TEST_DATA_DIR) / "apps" / "hostile" / c.scene;
        fs::path const image = fs::path(tmp.path()) / (std::string(c.scene) + ".exr");
        fs::path const err = fs::path(tmp.path()) / "stderr.txt";
        std::string const command = std::string("'") + QUELT_RENDER_EXE + "' '" + scene.string() + "' -q -o '" +
                                    image.string() + "' >/dev/null 2>'" + err.string() + "'";
        int const raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << slurp(err);
        EXPECT_TRUE(fs::exists(image));
    }
}

} // namespace
