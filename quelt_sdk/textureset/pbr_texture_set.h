#pragma once

// The PBR texture set behind the public PbrTextureSet handle: fourteen
// channels, each with the file resolution chose for it and the keywords that
// recognise its file, and the image extensions a folder scan accepts.

#include "quelt_sdk/interfaces/pbrtextureset.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

// The image extensions a set made without a list of its own accepts, shared
// by every set of the process: the "pbr" type's "ext" values less ".zip" and
// "*".
extern StringVector s_textureExtensions;

class PbrTextureSet final : public interfaces::IPbrTextureSet {
public:
    // The channels in the order of the members, of resolvedPaths() and of
    // the summary.
    enum Channel : unsigned {
        Opacity,
        Color,
        Roughness,
        Metallic,
        Specular,
        Glossiness,
        Aniso,
        AnisoRotation,
        Bump,
        Normal,
        Displacement,
        Emission,
        Scattering,
        Ao,
        ChannelCount
    };
    static char const* channelName(unsigned channel);
    // The channel a text names (ASCII case ignored), ChannelCount for none.
    static unsigned findChannel(String const& name);

    // Starts with the image extensions the node definitions give the "pbr"
    // type's "ext" input, read once per process.
    PbrTextureSet();
    // Starts with the given extensions instead, for callers that know which
    // images they accept.
    explicit PbrTextureSet(StringVector extensions);
    ~PbrTextureSet() override;
    PbrTextureSet(PbrTextureSet const&) = delete;
    PbrTextureSet& operator=(PbrTextureSet const&) = delete;

    void incRef() override;
    void decRef() override;

    unsigned long long resolve(String path, interfaces::INode* node) override;
    String summary() const override;
    void addMatch(String channel, String match) override;
    void setMatches(String channel, StringVector matches) override;
    StringVector getMatches(String channel) const override;
    String inputPath() const override { return m_inputPath; }
    StringVector resolvedPaths() const override;
    unsigned long long numResolvedPaths() const override { return m_count; }
    bool applyTo(interfaces::INode* material, bool updatePath) const override;
    String opacity() const override { return m_paths[Opacity]; }
    String color() const override { return m_paths[Color]; }
    String metallic() const override { return m_paths[Metallic]; }
    String roughness() const override { return m_paths[Roughness]; }
    String specular() const override { return m_paths[Specular]; }
    String glossiness() const override { return m_paths[Glossiness]; }
    String aniso() const override { return m_paths[Aniso]; }
    String anisoRotation() const override { return m_paths[AnisoRotation]; }
    String bump() const override { return m_paths[Bump]; }
    String normal() const override { return m_paths[Normal]; }
    String displacement() const override { return m_paths[Displacement]; }
    String emission() const override { return m_paths[Emission]; }
    String scattering() const override { return m_paths[Scattering]; }
    String ao() const override { return m_paths[Ao]; }

    // Empties the channel paths and the count, and with the flag the input
    // path; the keywords and extensions stay.
    void clear(bool clearInputPath);

    StringVector extensions() const { return m_extensions; }

    // Normal-map conventions by markers anywhere in the text (ASCII case
    // ignored): OpenGL keeps the green channel, DirectX and unmarked maps
    // have it flipped.
    static bool isGLNormalMap(String name);
    static bool isDXNormalMap(String name);
    static bool flipGreen(String name);

private:
    std::atomic<std::uint32_t> m_refCount{0};
    String m_inputPath;
    unsigned long long m_count = 0;
    StringVector m_extensions;
    String m_paths[ChannelCount];
    StringVector m_matches[ChannelCount];
};

} // namespace tq::quelt_sdk::impl

// A new set with no reference yet: the first handle owns it.
extern "C" TQ_API tq::quelt_sdk::interfaces::IPbrTextureSet* impl_createTextureSet();
