#pragma once

// Stages for the tests of the stage layer: usda layers written into a
// temporary folder and opened.

#include "tests/support/temp_dir.h"
#include "tests/usd/sdk/usd_test_files.h"
#include "usd/sdk/usd/usd_stage.h"

#include <string>

namespace tq::usd::test {

class StageFiles {
public:
    // Writes name (relative to the folder) with the text after "#usda 1.0".
    std::string write(std::string const& name, std::string const& body)
    {
        std::string const path = dir_ / name;
        writeText(path, "#usda 1.0\n" + body);
        return path;
    }
    UsdStageRefPtr open(std::string const& name, std::string const& body,
                        UsdStage::InitialLoadSet load = UsdStage::LoadAll)
    {
        return UsdStage::Open(write(name, body), load);
    }
    std::string path(std::string const& name) const { return dir_ / name; }

private:
    tq_test::TempDir dir_{"usd-stage"};
};

} // namespace tq::usd::test
