/*
 * Loads usda text into a layer from a file, from bytes or from a string. The three entry points
 * refuse a null layer silently and an oversized text with a posted error, then share readText,
 * which parses and installs the result. They differ in where the text comes from and in the name
 * shown in errors, and only Read can stop after the metadata.
 */
#include "usd/sdk/formats/usda/sdf_usda_file_format.h"

#include "usd/sdk/ar/ar_filesystem.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/formats/usda/sdf_usda_parser.h"
#include "usd/sdk/tf/tf_diagnostic.h"

namespace tq::usd {

namespace {

bool readText(SdfLayer* layer, std::string_view text, std::string const& fileName, bool metadataOnly)
{
    // The parser fills a fresh SdfData that reaches the layer only through SetData below, so a
    // syntax error drops the half-filled data and leaves the layer alone.
    auto data = std::make_unique<SdfData>();
    try {
        usda::UsdaParser parser(text, fileName, *data);
        parser.parseLayer(metadataOnly);
    } catch (usda::UsdaSyntaxError const& e) {
        std::size_t line = 0, column = 0;
        // The exception carries a byte offset; the line and column, both counted from 1, are
        // worked out only once an error needs them.
        usda::lineAndColumn(text, e.offset, line, column);
        TfPostError(fileName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + e.what);
        return false;
    }
    layer->SetData(std::move(data));
    return true;
}

} // namespace

bool SdfUsdaFileFormat::Read(SdfLayer* layer, std::string const& resolvedPath, bool metadataOnly)
{
    if (!layer)
        return false;
    // Read only as a regular file, never blocking on a FIFO or a device.
    std::string text, why;
    if (!ArReadRegularFile(resolvedPath, text, why)) {
        TfPostError(resolvedPath + ": " + why);
        return false;
    }
    if (text.size() > kUsdaMaxFileSize) {
        TfPostError(resolvedPath + ": the file is larger than 2 GiB");
        return false;
    }
    return readText(layer, text, resolvedPath, metadataOnly);
}

bool SdfUsdaFileFormat::ReadFromBytes(SdfLayer* layer, std::string_view text, std::string const& displayName)
{
    if (!layer)
        return false;
    // A text of exactly kUsdaMaxFileSize bytes still passes.
    if (text.size() > kUsdaMaxFileSize) {
        TfPostError(displayName + ": the file is larger than 2 GiB");
        return false;
    }
    return readText(layer, text, displayName, false);
}

bool SdfUsdaFileFormat::ReadFromString(SdfLayer* layer, std::string const& text)
{
    if (!layer)
        return false;
    if (text.size() > kUsdaMaxFileSize) {
        TfPostError("<string>: the text is larger than 2 GiB");
        return false;
    }
    return readText(layer, text, "<string>", false);
}

} // namespace tq::usd
