/*
 * Opens a crate just far enough to describe it, then answers questions from the tables that
 * opening decoded. Open maps the file and keeps the parsed result in a shared pointer; the getters
 * read from it and give empty or zero results when that pointer is null.
 */
#include "usd/sdk/formats/usdc/sdf_crate_info.h"

#include "usd/sdk/formats/usdc/crate_file.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <algorithm>

namespace tq::usd {

SdfCrateInfo SdfCrateInfo::Open(std::string const& fileName)
{
    SdfCrateInfo info;
    crate::CrateBytes bytes;
    std::string why;
    if (!crate::CrateBytes::Map(fileName, bytes, &why)) {
        TfPostError(fileName + ": " + why);
        return info;
    }
    // A null result from openCrate leaves info invalid, as a failed Map does. The budget is a
    // fresh one, not shared with a layer being read.
    info.file_ = crate::openCrate(std::move(bytes), fileName, std::make_shared<SdfDecodeBudget>());
    return info;
}

SdfCrateInfo::SummaryStats SdfCrateInfo::GetSummaryStats() const
{
    SummaryStats stats;
    if (!file_)
        return stats;
    stats.numSpecs = file_->specs().size();
    stats.numUniquePaths = file_->paths().size();
    stats.numUniqueTokens = file_->tokens().size();
    stats.numUniqueStrings = file_->strings().size();
    stats.numUniqueFields = file_->fields().size();
    // Field sets lie end to end, each closed by kInvalidIndex, so counting the terminators counts
    // the sets: 4, 7, end, 2, end gives 2.
    stats.numUniqueFieldSets = static_cast<std::size_t>(
        std::count(file_->fieldSets().begin(), file_->fieldSets().end(), crate::kInvalidIndex));
    return stats;
}

std::vector<SdfCrateInfo::Section> SdfCrateInfo::GetSections() const
{
    std::vector<Section> out;
    if (file_)
        for (crate::Section const& s : file_->sections())
            out.push_back({s.name, static_cast<std::int64_t>(s.start), static_cast<std::int64_t>(s.size)});
    return out;
}

TfToken SdfCrateInfo::GetFileVersion() const
{
    return file_ ? TfToken(file_->version().text()) : TfToken();
}

} // namespace tq::usd
