// The PBR texture set's channels, keywords and results. Resolution lives in
// pbr_resolve.cpp.

#include "quelt_sdk/textureset/pbr_texture_set.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/scene/scene.h"

#include <initializer_list>
#include <mutex>

namespace tq::quelt_sdk::impl {

// Filled on first need from the core node definitions.
StringVector s_textureExtensions;

namespace {

struct ChannelInfo {
    char const* name;
    char const* summaryFormat;
    std::initializer_list<char const*> keywords;
};

// Keywords are tried in this order; "normalgl" before "normal" so that the
// longer word is the one a file is known by.
ChannelInfo const kChannels[PbrTextureSet::ChannelCount] = {
    {"opacity", "opacity:\t\t%s", {"opacity", "opa", "alpha", "mask"}},
    {"color",
     "color:\t\t%s",
     {"color", "colour", "col", "diffuse", "diff", "dif", "reflectance", "albedo", "alb", "basecolor", "basecol",
      "base_color"}},
    {"roughness", "roughness:\t%s", {"roughness", "rough", "rgh"}},
    {"metallic", "metallic:\t\t%s", {"metallic", "metal", "met"}},
    {"specular", "specular:\t%s", {"specular", "spec", "reflection", "refl"}},
    {"glossiness", "glossiness:\t%s", {"gloss", "glossiness", "glossy", "glos"}},
    {"aniso", "aniso:\t\t%s", {"anisotropy", "aniso"}},
    {"anisoRotation",
     "anisoRotation:\t%s",
     {"rotation", "rot", "anisorotation", "anisorot", "aniso_rotation", "anisotropyrotation", "anisotropy_rotation"}},
    {"bump", "bump:\t\t%s", {"bump"}},
    {"normal",
     "normal:\t\t%s",
     {"normalgl", "normaldx", "normal", "normgl", "normdx", "norm", "nor_gl", "nor_dx", "nor", "nrm"}},
    {"displacement", "displacement:\t%s", {"height", "displacement", "displ", "disp"}},
    {"emission", "emission:\t%s", {"emission", "emis"}},
    {"scattering", "scattering:\t%s", {"scattering", "scat"}},
    {"ao", "ao:\t\t%s", {"ao", "ambientocclusion", "ambiento", "ambient_occlusion", "amb"}},
};

// Guards the fill of s_textureExtensions and every copy taken from it.
std::mutex s_textureExtensionsLoadLock;
// The core document cannot change while the process runs: it is read once,
// even when it gives no extension, rather than at every set a "pbr"
// preparation makes.
bool s_textureExtensionsRead = false;

// The enum values of the "pbr" type's "ext" input in the core node
// definitions. Only the core document is read: a texture set is made inside
// "pbr" preparations, which must not load every node library of the user's
// nodes folder.
void fillTextureExtensions()
{
    // The handle's own constructor would warn about the core node library,
    // which has no say in what the definitions declare.
    quelt_sdk::Scene const scene(impl_createScene());
    if (!scene.get()->loadDefs(String("load-core-nodes-only")))
        return;
    interfaces::INode* created = scene.get()->createNode(String("pbr"), String(), String());
    if (!created)
        return;
    quelt_sdk::Node const node(created);
    quelt_sdk::Input const ext = node.findInput(String("ext"));
    unsigned long long const n = ext.enumItemCount();
    for (unsigned long long i = 0; i < n; ++i) {
        String const value = ext.enumItem(i).strValue();
        // An archive is resolved by unpacking it, and "*" stands for any
        // extension; neither names an image to list.
        if (value == ".zip" || value == "*")
            continue;
        s_textureExtensions.push_back(value);
    }
    scene.get()->removeNode(created);
}

StringVector defaultExtensions()
{
    std::lock_guard<std::mutex> const lock(s_textureExtensionsLoadLock);
    if (!s_textureExtensionsRead) {
        s_textureExtensionsRead = true;
        if (s_textureExtensions.empty())
            fillTextureExtensions();
    }
    StringVector copy;
    for (String const& e : s_textureExtensions)
        copy.push_back(e);
    return copy;
}

bool containsNoCase(String const& text, char const* marker)
{
    return text.contains(String(marker), true);
}

} // namespace

char const* PbrTextureSet::channelName(unsigned channel)
{
    return channel < ChannelCount ? kChannels[channel].name : "";
}

unsigned PbrTextureSet::findChannel(String const& name)
{
    for (unsigned c = 0; c < ChannelCount; ++c)
        if (name.compareNoCase(String(kChannels[c].name)) == 0)
            return c;
    return ChannelCount;
}

PbrTextureSet::PbrTextureSet() : PbrTextureSet(defaultExtensions()) {}

PbrTextureSet::PbrTextureSet(StringVector extensions) : m_extensions(extensions)
{
    clear(true);
    for (unsigned c = 0; c < ChannelCount; ++c) {
        StringVector list;
        for (char const* keyword : kChannels[c].keywords)
            list.push_back(String(keyword));
        m_matches[c] = list;
    }
}

PbrTextureSet::~PbrTextureSet() = default;

void PbrTextureSet::incRef()
{
    m_refCount.fetch_add(1, std::memory_order_seq_cst);
}

void PbrTextureSet::decRef()
{
    if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
        delete this;
}

void PbrTextureSet::clear(bool clearInputPath)
{
    if (clearInputPath)
        m_inputPath = String();
    for (String& path : m_paths)
        path = String();
    m_count = 0;
}

String PbrTextureSet::summary() const
{
    StringVector lines;
    for (unsigned c = 0; c < ChannelCount; ++c)
        if (!m_paths[c].isEmpty())
            lines.push_back(String::format(kChannels[c].summaryFormat, m_paths[c].buf()));
    return lines.join(String("\n"));
}

void PbrTextureSet::addMatch(String channel, String match)
{
    unsigned const c = findChannel(channel);
    if (c < ChannelCount)
        m_matches[c].push_back(match);
}

void PbrTextureSet::setMatches(String channel, StringVector matches)
{
    // The caller's list itself: later changes through either handle are seen
    // by both.
    unsigned const c = findChannel(channel);
    if (c < ChannelCount)
        m_matches[c] = matches;
}

StringVector PbrTextureSet::getMatches(String channel) const
{
    unsigned const c = findChannel(channel);
    return c < ChannelCount ? m_matches[c] : StringVector();
}

StringVector PbrTextureSet::resolvedPaths() const
{
    StringVector result;
    for (String const& path : m_paths)
        if (!path.isEmpty())
            result.push_back(path);
    return result;
}

bool PbrTextureSet::isGLNormalMap(String name)
{
    return containsNoCase(name, "gl") && !containsNoCase(name, "directx") && !containsNoCase(name, "normaldx") &&
           !containsNoCase(name, "_dx_");
}

bool PbrTextureSet::isDXNormalMap(String name)
{
    return (containsNoCase(name, "dx") || containsNoCase(name, "directx")) && !containsNoCase(name, "opengl") &&
           !containsNoCase(name, "normalgl") && !containsNoCase(name, "_gl_");
}

bool PbrTextureSet::flipGreen(String name)
{
    return isDXNormalMap(name) || !isGLNormalMap(name);
}

} // namespace tq::quelt_sdk::impl

extern "C" TQ_API tq::quelt_sdk::interfaces::IPbrTextureSet* impl_createTextureSet()
{
    return new tq::quelt_sdk::impl::PbrTextureSet();
}
