#pragma once

// The host's view of a PBR texture set: the channel images of one physically
// based material (opacity, color, roughness, metallic, specular, glossiness,
// aniso, anisoRotation, bump, normal, displacement, emission, scattering,
// ao), recognised by keywords in their file names beside one image of the
// set or inside a zip archive, and applied to a material node.
//
// Unlike the other handles it has a public constructor: every new handle
// makes a set of its own, which its copies share. An empty handle (a set
// that could not be made) calls nothing and answers 0, false, empty texts and
// empty lists.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class Node;

class TQ_API PbrTextureSet : public RefersTo<interfaces::IPbrTextureSet> {
public:
    // A new set with the default keywords and nothing resolved.
    PbrTextureSet();
    // Takes its own reference: interface results are lent.
    explicit PbrTextureSet(interfaces::IPbrTextureSet* set) noexcept : RefersTo(set) {}
    PbrTextureSet(PbrTextureSet const&) noexcept = default;
    PbrTextureSet(PbrTextureSet&&) noexcept = default;
    PbrTextureSet& operator=(PbrTextureSet const&) noexcept = default;
    PbrTextureSet& operator=(PbrTextureSet&&) noexcept = default;
    ~PbrTextureSet() override;

    // Resolves one file per channel from an image of the set or a ".zip"
    // archive; a "pbr" material's overrides, when given, win. The number of
    // channels that received a file.
    unsigned long long resolve(String path, Node material);
    // One line per channel with a file: its name, a colon, tabs and the file.
    String summary() const;
    // Channel names are compared without regard to ASCII case; a text that
    // names no channel changes nothing.
    void addMatch(String channel, String match);
    void setMatches(String channel, StringVector matches);
    StringVector getMatches(String channel) const;
    String inputPath() const;
    StringVector resolvedPaths() const;
    unsigned long long numResolvedPaths() const;
    // Builds and connects texture nodes on a "pbr", "uber" or "principled"
    // material, as one undo step.
    bool applyTo(Node material, bool updatePath) const;

    String opacity() const;
    String color() const;
    String specular() const;
    String glossiness() const;
    String metallic() const;
    String roughness() const;
    String aniso() const;
    String anisoRotation() const;
    String bump() const;
    String normal() const;
    String displacement() const;
    String emission() const;
    String scattering() const;
    String ao() const;

    // Whether the channel has a file.
    bool hasOpacity() const;
    bool hasColor() const;
    bool hasSpecular() const;
    bool hasGlossiness() const;
    bool hasMetallic() const;
    bool hasRoughness() const;
    bool hasAniso() const;
    bool hasAnisoRotation() const;
    bool hasBump() const;
    bool hasNormal() const;
    bool hasDisplacement() const;
    bool hasEmission() const;
    bool hasScattering() const;
    bool hasAO() const;
};

} // namespace tq::quelt_sdk
