// Hosts link the shared library, whose image texture types find their
// procedures there by name, as node libraries built apart find the image
// cache's entries: each must be exported.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(ImageTextureProcedures, AreExportedByTheBuiltLibrary)
{
    void* const library = ::dlopen(QUELT_LIBRARY_FILE, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (char const* type : {"fileTexture", "bitmapTexture"}) {
        for (char const* kind : {"Init", "Prep", "Eval", "Free"}) {
            std::string const name = std::string(type) + kind;
            EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
        }
    }
    for (char const* entry : {"impl_imageCacheRead", "impl_imageCacheDetach", "impl_imageRgbaNearest",
                              "impl_imageRgbaBilinear", "impl_imageRgbaBicubic", "impl_imageRgbaTexels"})
        EXPECT_NE(::dlsym(library, entry), nullptr) << entry;
}

} // namespace
