// The colour spaces offered to choose from, a file's colour space and the
// listed form of a typed name.

#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/colour/colorconfig_earlier.h"
#include "quelt_sdk/colour/colorconfig_state.h"

#include "core/system/tq_path.h"

#include <OpenColorIO/OpenColorIO.h>

#include <exception>
#include <string>

namespace tq::quelt_sdk {

namespace impl {

void buildColorSpacesLocked()
{
    if (!s_colorSpaces.empty())
        return;
    static StringVector const s_ignored = [] {
        StringVector v;
        v.push_back(String("default"));
        v.push_back(String("rgb"));
        v.push_back(String("RGB"));
        return v;
    }();
    s_colorSpaces.push_back(String("linear"));
    s_colorSpaces.push_back(String("sRGB"));
    s_colorSpaces.push_back(String("Rec709"));
    initOcio();
    std::lock_guard<std::mutex> configLock(s_colorConfigMutex);
    for (std::string const& raw : configColorSpacesLocked()) {
        String const name(raw.c_str());
        if (name.isEmpty() || s_colorSpaces.contains(name, true) || s_ignored.contains(name, false))
            continue;
        s_colorSpaces.push_back(name);
    }
}

} // namespace impl

StringVector ColorConfig::colorSpaces()
{
    std::lock_guard<std::mutex> listLock(impl::s_colorSpacesMutex);
    impl::buildColorSpacesLocked();
    return impl::s_colorSpaces.dup();
}

namespace {

bool isAnswer(String const& name)
{
    return !name.isEmpty() && name.compareNoCase(String("default")) != 0;
}

// The colour space OpenColorIO's current configuration gives the path by its
// file rules; a configuration that cannot be read gives no answer.
String fromFileRules(String const& path)
{
    try {
        OCIO_NAMESPACE::ConstConfigRcPtr const current = OCIO_NAMESPACE::GetCurrentConfig();
        if (!current)
            return String();
        char const* name = current->getColorSpaceFromFilepath(path.buf());
        return String(name ? name : "");
    } catch (std::exception const&) {
        return String();
    }
}

// The colour-space name the text of a path holds. A built-in
// configuration's names are found only as whole words, so that no "straw"
// or "drawer" texture is taken for raw data, and so are the earlier
// built-in configuration's, which stored file names hold; any other
// configuration's are found as the image library finds them.
std::string nameInPathLocked(String const& path)
{
    if (impl::builtinConfigInUseLocked()) {
        std::vector<std::string> names = impl::configColorSpacesLocked();
        for (std::string const& earlier : impl::earlierColorSpaceNames())
            names.push_back(earlier);
        return impl::colorSpaceInPath(path.buf(), names);
    }
    imageio::ImageIo* const io = impl::configuredImageIo();
    return io != nullptr ? io->colorSpaceIn(path.buf()) : std::string();
}

} // namespace

String ColorConfig::parseColorSpace(String path, bool withDefault)
{
    initOcio();
    String const ruled = fromFileRules(path);
    if (isAnswer(ruled))
        return ruled;

    String named;
    {
        std::lock_guard<std::mutex> configLock(impl::s_colorConfigMutex);
        named = String(nameInPathLocked(path).c_str());
    }
    if (isAnswer(named))
        return named;

    if (!withDefault)
        return String();
    static StringVector const s_srgbTypes = [] {
        StringVector v;
        v.push_back(String("png"));
        v.push_back(String("jpg"));
        v.push_back(String("tga"));
        v.push_back(String("bmp"));
        return v;
    }();
    String const ext = Path::ext(path, false).toLower(true);
    return s_srgbTypes.contains(ext, false) ? String("sRGB") : String("linear");
}

String ColorConfig::findColorSpace(String name)
{
    String const wanted = name.trim();
    if (wanted.compareNoCase(String("linear")) == 0)
        return String("linear");
    StringVector const names = colorSpaces();
    for (String const& entry : names) {
        if (entry.trim().compareNoCase(wanted) == 0)
            return entry;
    }
    // Scenes saved with the earlier built-in configuration keep its names,
    // which the built-in ones resolve though they do not list them all.
    std::lock_guard<std::mutex> configLock(impl::s_colorConfigMutex);
    if (impl::builtinConfigInUseLocked())
        return String(impl::earlierColorSpace(wanted.buf()).c_str());
    return String();
}

} // namespace tq::quelt_sdk
