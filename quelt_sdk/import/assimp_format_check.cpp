#include "quelt_sdk/import/assimp_format_check.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/confined_io.h"

#include "core/system/tq_path.h"
#include "core/text/tq_string.h"

#include <assimp/BaseImporter.h>
#include <assimp/importerdesc.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// The OpenGEX reader's structure parser steps past the end of its text on
// a damaged file (thirteen bytes, "geometrynode ", are enough) and reads on
// through whatever memory follows, looking for the text's end.
constexpr char kOpenGexReader[] = "Open Game Engine Exchange";
// The Quick3D reader sizes its lists by the counts a file gives before it
// reads a value (23 bytes asked for 956 GB), and copies a material name into
// a field of 1,024 bytes without looking at its length, writing a longer one
// over the heap behind it.
constexpr char kQuick3dReader[] = "Quick3D Importer";

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(std::string const& text, std::string const& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string readerName(Assimp::BaseImporter const* reader)
{
    aiImporterDesc const* const info = reader != nullptr ? reader->GetInfo() : nullptr;
    return info != nullptr && info->mName != nullptr ? info->mName : std::string();
}

} // namespace

std::string assimpReaderFor(std::string const& canonical)
{
    Assimp::Importer assimp;
    ConfinedIOSystem io(tq::Path::dir(String(canonical.c_str()), false).buf());
    std::string const name = lowered(canonical);
    // Every reader whose extension ends the name: several may claim one
    // (".xml"), and then the content decides among them.
    std::vector<Assimp::BaseImporter*> claiming;
    for (std::size_t i = 0; i < assimp.GetImporterCount(); ++i) {
        Assimp::BaseImporter* const reader = assimp.GetImporter(i);
        if (reader == nullptr)
            continue;
        std::set<std::string> extensions;
        reader->GetExtensionList(extensions);
        for (std::string const& extension : extensions) {
            if (endsWith(name, "." + lowered(extension))) {
                claiming.push_back(reader);
                break;
            }
        }
    }
    if (claiming.size() == 1)
        return readerName(claiming.front());
    for (Assimp::BaseImporter* reader : claiming)
        if (reader->CanRead(canonical, &io, true))
            return readerName(reader);
    for (std::size_t i = 0; i < assimp.GetImporterCount(); ++i) {
        Assimp::BaseImporter* const reader = assimp.GetImporter(i);
        if (reader != nullptr && reader->CanRead(canonical, &io, true))
            return readerName(reader);
    }
    return std::string();
}

std::string assimpReaderProblem(std::string const& canonical)
{
    std::string const reader = assimpReaderFor(canonical);
    if (reader == kOpenGexReader)
        return "OpenGEX files are not read: Assimp's reader of them reads past the end of a damaged file";
    if (reader == kQuick3dReader)
        return "Quick3D files are not read: Assimp's reader of them sizes its lists by counts it does not check "
               "and writes a long material name past its end";
    return std::string();
}

} // namespace tq::quelt_sdk
