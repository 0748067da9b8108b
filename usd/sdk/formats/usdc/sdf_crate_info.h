#pragma once

// What a binary layer holds, without a layer: its version, its sections
// and the sizes of its tables. For tools and tests.

#include "usd/sdk/tf/tf_token.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tq::usd {

namespace crate {
class CrateFile;
}

class SdfCrateInfo {
public:
    struct Section {
        std::string name;
        std::int64_t start = 0;
        std::int64_t size = 0;
    };
    struct SummaryStats {
        std::size_t numSpecs = 0;
        std::size_t numUniquePaths = 0;
        std::size_t numUniqueTokens = 0;
        std::size_t numUniqueStrings = 0;
        std::size_t numUniqueFields = 0;
        std::size_t numUniqueFieldSets = 0;
    };

    // The description of a file; an invalid one (false), after an error is
    // posted, when it is not a readable crate.
    static SdfCrateInfo Open(std::string const& fileName);

    SdfCrateInfo() = default;
    explicit operator bool() const noexcept { return file_ != nullptr; }
    SummaryStats GetSummaryStats() const;
    // In the order of the table of contents.
    std::vector<Section> GetSections() const;
    // "0.8.0"; the empty token for an invalid description.
    TfToken GetFileVersion() const;

private:
    std::shared_ptr<crate::CrateFile const> file_;
};

} // namespace tq::usd
