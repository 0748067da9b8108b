#pragma once

// A PBR texture set: the channel images of one physically based material,
// found by keywords in their file names beside one image or inside a zip
// archive. The slot order below is a binary interface.
//
// The channel accessors keep their own order (metallic before roughness);
// resolvedPaths() and summary() follow the channel order opacity, color,
// roughness, metallic, specular, glossiness, aniso, anisoRotation, bump,
// normal, displacement, emission, scattering, ao.

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::interfaces {

class IPbrTextureSet : public IRefCounted {
public:
    // Resolves one file per channel from a path; the node, when given, is a
    // material whose "overrides" replace the automatic choice. The number of
    // channels that received a file.
    virtual unsigned long long resolve(String path, INode* node) = 0;
    virtual String summary() const = 0;
    // Channel names are matched without regard to ASCII case; a text that
    // names no channel selects nothing.
    virtual void addMatch(String channel, String match) = 0;
    virtual void setMatches(String channel, StringVector matches) = 0;
    virtual StringVector getMatches(String channel) const = 0;
    virtual String inputPath() const = 0;
    virtual StringVector resolvedPaths() const = 0;
    virtual unsigned long long numResolvedPaths() const = 0;
    // Builds the material's texture inputs from the resolved files, as one
    // undo step.
    virtual bool applyTo(INode* material, bool updatePath) const = 0;
    virtual String opacity() const = 0;
    virtual String color() const = 0;
    virtual String metallic() const = 0;
    virtual String roughness() const = 0;
    virtual String specular() const = 0;
    virtual String glossiness() const = 0;
    virtual String aniso() const = 0;
    virtual String anisoRotation() const = 0;
    virtual String bump() const = 0;
    virtual String normal() const = 0;
    virtual String displacement() const = 0;
    virtual String emission() const = 0;
    virtual String scattering() const = 0;
    virtual String ao() const = 0;
};

} // namespace tq::quelt_sdk::interfaces
