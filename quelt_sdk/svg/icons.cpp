#include "quelt_sdk/svg/icons.h"

#include "core/system/tq_icons.h"
#include "quelt_sdk/interfaces/svg.h"

#include <algorithm>
#include <mutex>

// The packed documents, generated from resources/icons at build time; each
// unpacks itself once, on its first call, and keeps the bytes.
namespace tq::res {
#define QUELT_SDK_DECLARE_BLOB(name) ::tq::ds::Vector<unsigned char> const& icon_##name##Bytes();
QUELT_SDK_ICONS(QUELT_SDK_DECLARE_BLOB)
#undef QUELT_SDK_DECLARE_BLOB
} // namespace tq::res

namespace tq::quelt_sdk {

#define QUELT_SDK_DEFINE_ICON(name)                                                                                    \
    ds::Vector<unsigned char> const& name##_svg() { return res::icon_##name##Bytes(); }
QUELT_SDK_ICONS(QUELT_SDK_DEFINE_ICON)
#undef QUELT_SDK_DEFINE_ICON

namespace impl {

namespace {

using ProcMap = ds::HashMap<String, SvgIconProc>;

ProcMap buildProcs()
{
    ProcMap procs;
#define QUELT_SDK_REGISTER_ICON(name) procs.set(String(#name "_svg"), &name##_svg);
    QUELT_SDK_ICONS(QUELT_SDK_REGISTER_ICON)
#undef QUELT_SDK_REGISTER_ICON
    return procs;
}

// The registry with its keys lower-cased, for loosely written names. No two
// icon names differ only in case, so nothing collides.
ProcMap const& lowerCaseProcs()
{
    static ProcMap const procs = [] {
        ProcMap lower;
        for (String const& key : svgIconProcs().keys())
            lower.set(key.toLower(true), svgIconProcs().findNode(key)->value);
        return lower;
    }();
    return procs;
}

// Decoded texts by lower-cased key. Filled under the mutex, which the decoding
// itself runs under too, so two first lookups of one icon decode it once.
std::mutex& decodedMutex()
{
    static std::mutex mutex;
    return mutex;
}

ds::HashMap<String, String>& decodedIcons()
{
    static ds::HashMap<String, String> icons;
    return icons;
}

// The core icon set's names, asked once.
StringVector const& coreIconNames()
{
    static StringVector const names = tq::icons::svgIconNames();
    return names;
}

} // namespace

ProcMap const& svgIconProcs()
{
    static ProcMap const procs = buildProcs();
    return procs;
}

namespace {

// The registry is filled while the library loads, before anyone asks.
[[maybe_unused]] ProcMap const& s_registryAtLoad = svgIconProcs();

} // namespace

} // namespace impl

} // namespace tq::quelt_sdk

tq::StringVector impl_queltSvgNames()
{
    using namespace tq;
    static StringVector const names = [] {
        auto const byBytes = [](String const& a, String const& b) { return a < b; };
        ds::Vector<String> keys = quelt_sdk::impl::svgIconProcs().keys();
        std::sort(keys.begin(), keys.end(), byBytes);
        ds::Vector<String> list;
        for (String const& key : keys)
            list.push_back(key.removeLast("_svg", true));
        // Without the suffix the order can change: "cloneAll_svg" sorts before
        // "clone_svg", but "clone" before "cloneAll".
        std::sort(list.begin(), list.end(), byBytes);
        // The core set follows in its own order, not merged in.
        for (String const& name : quelt_sdk::impl::coreIconNames())
            list.push_back(name);
        return StringVector(list);
    }();
    return names.dup();
}

tq::String impl_findQueltSvg(tq::String name)
{
    using namespace tq;
    using namespace tq::quelt_sdk::impl;

    if (coreIconNames().contains(name, false))
        return tq::icons::svgIcon(name);

    String key = name.toSimpleCID("unnamed").toLower(true);
    if (!key.endsWith("_svg", true))
        key = key + "_svg";
    // The map matches by hash alone; the key check keeps a stray hash
    // collision from answering for a name that is not an icon.
    auto const* entry = lowerCaseProcs().findNode(key);
    if (!entry || entry->key != key)
        return String();

    std::lock_guard<std::mutex> lock(decodedMutex());
    ds::HashMap<String, String>& decoded = decodedIcons();
    if (auto const* hit = decoded.findNode(key))
        return hit->value;
    ds::Vector<unsigned char> const& bytes = entry->value();
    String text;
    if (!bytes.empty())
        text = String(reinterpret_cast<char const*>(bytes.data()), bytes.size()).removeUtf8Bom();
    return decoded.set(key, text);
}

tq::quelt_sdk::interfaces::ISvg* impl_renderSvg(tq::String name, int width, int height, unsigned int bg, bool bgr)
{
    tq::quelt_sdk::interfaces::ISvg* svg = impl_createSvg();
    tq::String const text = impl_findQueltSvg(name);
    if (!text.isEmpty())
        svg->render(width, height, text, bg, bgr);
    return svg;
}
