// Finding the enum-values function a node-definition document names, in the
// module of the library that defines the node type. The definition reader
// fills an enumeration from it, and the scene refills its colour-space menus
// the same way when a colour configuration is applied.

#include "quelt_sdk/model/enum_values.h"

#include "core/system/tq_dl.h"
#include "core/system/tq_os.h"

#include <dlfcn.h>
#include <link.h>

namespace tq::quelt_sdk::impl {

namespace {

// The handle of the running program, which the core library uses as its
// module: a lookup through it may find any symbol of the process.
bool isProcessModule(void* module)
{
    void* const self = ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (self)
        ::dlclose(self);
    return module == self;
}

// True when the symbol lies in the very object that the handle opened, not in
// one of the libraries it depends on: a lookup through a library handle also
// searches its dependencies, and a document must not be able to name, say, a
// function of the C library as its enum-values function.
bool definedByModule(void* symbol, void* module)
{
    Dl_info where{};
    struct link_map* symbolMap = nullptr;
    if (!::dladdr1(symbol, &where, reinterpret_cast<void**>(&symbolMap), RTLD_DL_LINKMAP) || !symbolMap)
        return false;
    struct link_map* moduleMap = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &moduleMap) != 0 || !moduleMap)
        return false;
    return symbolMap == moduleMap;
}

} // namespace

EnumValuesFunction findEnumValuesFunction(String name, void* module)
{
    void* const symbol = os::dlSym(name, module);
    if (!symbol)
        return nullptr;
    if (!isProcessModule(module) && !definedByModule(symbol, module)) {
        os::setCurrentError(-1, "dlSym",
                            String::format("'%s' is not defined by the node library itself", name.buf()));
        return nullptr;
    }
    return reinterpret_cast<EnumValuesFunction>(symbol);
}

EnumValuesLookup g_enumValuesLookup = &findEnumValuesFunction;

} // namespace tq::quelt_sdk::impl
