#include "usd/sdk/formats/usdz/sdf_usdz_file_format.h"

#include "usd/sdk/ar/ar_package_reader.h"
#include "usd/sdk/ar/ar_package_utils.h"
#include "usd/sdk/sdf/sdf_file_format.h"
#include "usd/sdk/tf/tf_diagnostic.h"

namespace tq::usd {

bool SdfUsdzFileFormat::Read(SdfLayer* layer, std::string const& resolvedPath)
{
    if (!layer)
        return false;
    std::string name, bytes, why;
    if (!ArReadPackageRootFile(resolvedPath, name, bytes, why)) {
        TfPostError(why);
        return false;
    }
    std::string const root = ArJoinPackageRelativePath(resolvedPath, name);
    // A package in first place would make the package its own root layer's
    // reader again; packages hold layers, and are not layers themselves.
    if (!SdfIsLayerPath(name) || ArIsPackagePath(name)) {
        TfPostError(root + ": the first file of a package must be a layer (.usda, .usdc or .usd)");
        return false;
    }
    return SdfReadLayerBytes(layer, bytes, ArGetExtension(name), root);
}

} // namespace tq::usd
