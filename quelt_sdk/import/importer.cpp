// The importer of one model file: its set-up from the path, the key prefix
// that names everything it makes, and the lookup of the engine's mesh
// optimisation, which lives in the same library but in a folder the SDK
// does not include.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/import/assimp_bridge.h"

#include "core/system/tq_dl.h"
#include "core/system/tq_os.h"

#include <dlfcn.h>

namespace tq::quelt_sdk {

String const s_aiMaterialNameKey("aiName");

namespace {

// Digits of the decimal hash that name one file.
constexpr unsigned long keyPrefixDigits = 8;

char const optimizeMeshesSymbol[] = "EngineOptimizeMeshes";

} // namespace

String importKeyPrefix(String path, String fileName)
{
    String const hashed = os::getEnv(String("QUELT_IMPORT_RELATIVE")) == "1" ? fileName : path;
    return String(static_cast<unsigned long long>(hashed.hash())).substring(0, keyPrefixDigits);
}

void* findEngineExport(char const* symbolName)
{
    String const name(symbolName);
    if (void* const symbol = os::dlSym(name, nullptr))
        return symbol;
    // A host that opened the library with RTLD_LOCAL keeps its symbols out of
    // the whole-process search; the library's own handle still has them.
    Dl_info self{};
    if (!::dladdr(reinterpret_cast<void const*>(&findEngineExport), &self) || !self.dli_fname)
        return nullptr;
    void* const own = ::dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!own)
        return nullptr;
    void* const symbol = os::dlSym(name, own);
    // The library stays loaded while this code runs; the extra reference goes.
    ::dlclose(own);
    return symbol;
}

OptimizeMeshesFn findOptimizeMeshes()
{
    return reinterpret_cast<OptimizeMeshesFn>(findEngineExport(optimizeMeshesSymbol));
}

Importer::Importer(String path_, Scene scene_, Node& root_, SceneProgress* progress_, bool merge_)
    : progress(progress_), merge(merge_), root(&root_), scene(std::move(scene_)), path(path_),
      pathInfo(path_, true), reader(&ModelReader::assimpReader())
{
    dir = pathInfo.dir();
    fileName = pathInfo.file(false);
    ext = pathInfo.ext(true);
    keyPrefix = importKeyPrefix(path, fileName);
    optimizeMeshesFn = findOptimizeMeshes();
}

Importer::~Importer() = default;

namespace util {

bool devMode()
{
    static bool const on = os::getEnv(String("QUELT_DEV")) == "1";
    return on;
}

} // namespace util

} // namespace tq::quelt_sdk
