#include "usd/sdk/sdf/sdf_file_format.h"

#include "usd/sdk/ar/ar_package_reader.h"
#include "usd/sdk/ar/ar_package_utils.h"
#include "usd/sdk/formats/usda/sdf_usda_file_format.h"
#include "usd/sdk/formats/usdc/sdf_usdc_file_format.h"
#include "usd/sdk/formats/usdz/sdf_usdz_file_format.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <array>
#include <memory>

namespace tq::usd {

namespace {

// The magic that opens every crate file.
constexpr std::string_view kCrateMagic = "PXR-USDC";

// A crate file is mapped and its values decoded on first read.
bool readCrateFile(SdfLayer* layer, std::string const& resolvedPath)
{
    return SdfUsdcFileFormat::Read(layer, resolvedPath);
}

// Crate bytes from elsewhere (a package entry, a sniffed ".usd") are kept by
// the layer, whose values are decoded from them on first read.
bool readCrateBytes(SdfLayer* layer, std::string_view bytes, std::string const& displayName)
{
    auto const owned = std::make_shared<std::string const>(bytes);
    return SdfUsdcFileFormat::ReadFromMemory(layer, owned, owned->data(), owned->size(), displayName);
}

// ".usd" is not listed: its bytes choose between "usda" and "usdc".
constexpr std::array kFormats = {
    SdfFileFormatEntry{"usda", &SdfUsdaFileFormat::ReadFromBytes, nullptr, {}},
    SdfFileFormatEntry{"usdc", &readCrateBytes, &readCrateFile, {}},
    SdfFileFormatEntry{"usdz", nullptr, &SdfUsdzFileFormat::Read, {}},
    SdfFileFormatEntry{"abc", nullptr, nullptr, "No reader for Alembic (.abc) layers"},
};

std::string_view sniffUsd(std::string_view bytes)
{
    return bytes.substr(0, kCrateMagic.size()) == kCrateMagic ? "usdc" : "usda";
}

bool refuse(std::string const& name, std::string_view extension, SdfFileFormatEntry const* format)
{
    if (format && !format->refusal.empty())
        TfPostError(name + ": " + std::string(format->refusal));
    else if (format)
        TfPostError(name + ": a \"." + std::string(extension) + "\" layer cannot be read from its bytes alone");
    else if (extension.empty())
        TfPostError(name + ": a file without an extension is not read as a layer");
    else
        TfPostError(name + ": no reader for layers with the extension \"." + std::string(extension) + "\"");
    return false;
}

} // namespace

SdfFileFormatEntry const* SdfFindFileFormat(std::string_view extension)
{
    for (SdfFileFormatEntry const& format : kFormats)
        if (format.extension == extension)
            return &format;
    return nullptr;
}

bool SdfIsLayerPath(std::string_view path)
{
    std::string const extension = ArGetExtension(path);
    return extension == "usd" || extension == "usda" || extension == "usdc" || extension == "usdz";
}

bool SdfReadLayerFile(SdfLayer* layer, std::string const& resolvedPath)
{
    if (!layer)
        return false;
    std::string const extension = ArGetExtension(resolvedPath);
    SdfFileFormatEntry const* format = extension == "usd" ? nullptr : SdfFindFileFormat(extension);
    if (extension != "usd" && (!format || (!format->readBytes && !format->readPath)))
        return refuse(resolvedPath, extension, format);
    // A format that reads both ways maps a plain file itself; a file inside
    // a package reaches it as bytes.
    if (format && format->readPath && (!format->readBytes || !ArIsPackageRelativePath(resolvedPath)))
        return format->readPath(layer, resolvedPath);
    std::string bytes, why;
    if (!ArReadAsset(resolvedPath, bytes, why)) {
        TfPostError(why);
        return false;
    }
    return SdfReadLayerBytes(layer, bytes, extension, resolvedPath);
}

bool SdfReadLayerBytes(SdfLayer* layer, std::string_view bytes, std::string_view extension,
                       std::string const& displayName)
{
    if (!layer)
        return false;
    std::string_view const chosen = extension == "usd" ? sniffUsd(bytes) : extension;
    SdfFileFormatEntry const* format = SdfFindFileFormat(chosen);
    if (!format || !format->readBytes)
        return refuse(displayName, chosen, format);
    return format->readBytes(layer, bytes, displayName);
}

} // namespace tq::usd
