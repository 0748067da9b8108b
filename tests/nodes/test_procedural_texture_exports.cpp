// Hosts link the shared library, whose procedural texture types find their
// procedures there by name: each must be exported.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(ProceduralTextureProcedures, AreExportedByTheBuiltLibrary)
{
    void* const library = ::dlopen(QUELT_LIBRARY_FILE, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (char const* type : {"color", "checker", "grid", "randomColor", "triplanar", "noise"}) {
        for (char const* kind : {"Init", "Prep", "Eval", "Free"}) {
            std::string const name = std::string(type) + kind;
            EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
        }
    }
}

} // namespace
