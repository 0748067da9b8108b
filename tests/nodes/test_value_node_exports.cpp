// Hosts link the shared library, whose value and path types find their
// procedures there by name: each must be exported.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(ValueNodeProcedures, AreExportedByTheBuiltLibrary)
{
    void* const library = ::dlopen(QUELT_LIBRARY_FILE, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (char const* type : {"string", "dir", "path", "number", "percent", "invert", "compare", "scalarOp", "vectorOp",
                             "randomNumber", "decimalTime", "scalarToVector", "vectorToScalar", "location"}) {
        for (char const* kind : {"Init", "Prep", "Eval", "Free"}) {
            std::string const name = std::string(type) + kind;
            EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
        }
    }
}

} // namespace
