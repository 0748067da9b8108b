/*
 * Forwards calls on a texture set handle to the IPbrTextureSet it holds, and does nothing or
 * answers empty when there is none. The default constructor creates the set; keywords can then be
 * adjusted, resolve() picks the files, and the channel getters and applyTo() work from that same
 * set. Copies of a handle point to one set, so a change made through one shows in the others. Each
 * has...() method is derived from its channel's getter and keeps no state.
 */
#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"

#include "quelt_sdk/handles/quelt_scene_node.h"

// A null result leaves the new handle empty, which is why the methods below test m_ptr even on a
// handle that was just constructed.
extern "C" TQ_API tq::quelt_sdk::interfaces::IPbrTextureSet* impl_createTextureSet();

namespace tq::quelt_sdk {

// The new set comes with no reference: this handle's is its first.
PbrTextureSet::PbrTextureSet() : RefersTo(impl_createTextureSet()) {}

PbrTextureSet::~PbrTextureSet() = default;

// 0 can mean an empty handle as well as a set in which no channel received a file.
unsigned long long PbrTextureSet::resolve(String path, Node material)
{
    return m_ptr ? m_ptr->resolve(path, material.get()) : 0ull;
}

String PbrTextureSet::summary() const
{
    return m_ptr ? m_ptr->summary() : String();
}

// Returns nothing, so on an empty handle the keyword is dropped without a sign to the caller.
void PbrTextureSet::addMatch(String channel, String match)
{
    if (m_ptr)
        m_ptr->addMatch(channel, match);
}

void PbrTextureSet::setMatches(String channel, StringVector matches)
{
    if (m_ptr)
        m_ptr->setMatches(channel, matches);
}

StringVector PbrTextureSet::getMatches(String channel) const
{
    return m_ptr ? m_ptr->getMatches(channel) : StringVector();
}

String PbrTextureSet::inputPath() const
{
    return m_ptr ? m_ptr->inputPath() : String();
}

StringVector PbrTextureSet::resolvedPaths() const
{
    return m_ptr ? m_ptr->resolvedPaths() : StringVector();
}

// Asks the set for its count instead of measuring resolvedPaths(), so no list is built here.
unsigned long long PbrTextureSet::numResolvedPaths() const
{
    return m_ptr ? m_ptr->numResolvedPaths() : 0ull;
}

// const covers the handle only: the material passed in is what gets changed.
bool PbrTextureSet::applyTo(Node material, bool updatePath) const
{
    return m_ptr && m_ptr->applyTo(material.get(), updatePath);
}

// ---- Channels -------------------------------------------------------------------------------

String PbrTextureSet::opacity() const
{
    return m_ptr ? m_ptr->opacity() : String();
}

String PbrTextureSet::color() const
{
    return m_ptr ? m_ptr->color() : String();
}

String PbrTextureSet::specular() const
{
    return m_ptr ? m_ptr->specular() : String();
}

String PbrTextureSet::glossiness() const
{
    return m_ptr ? m_ptr->glossiness() : String();
}

String PbrTextureSet::metallic() const
{
    return m_ptr ? m_ptr->metallic() : String();
}

String PbrTextureSet::roughness() const
{
    return m_ptr ? m_ptr->roughness() : String();
}

String PbrTextureSet::aniso() const
{
    return m_ptr ? m_ptr->aniso() : String();
}

String PbrTextureSet::anisoRotation() const
{
    return m_ptr ? m_ptr->anisoRotation() : String();
}

String PbrTextureSet::bump() const
{
    return m_ptr ? m_ptr->bump() : String();
}

String PbrTextureSet::normal() const
{
    return m_ptr ? m_ptr->normal() : String();
}

String PbrTextureSet::displacement() const
{
    return m_ptr ? m_ptr->displacement() : String();
}

String PbrTextureSet::emission() const
{
    return m_ptr ? m_ptr->emission() : String();
}

String PbrTextureSet::scattering() const
{
    return m_ptr ? m_ptr->scattering() : String();
}

String PbrTextureSet::ao() const
{
    return m_ptr ? m_ptr->ao() : String();
}

// A channel has a file when its text is not empty; one call on a full handle.

bool PbrTextureSet::hasOpacity() const
{
    return !opacity().isEmpty();
}

// On an empty handle color() gives an empty String, so the answer is false without a null test
// here. The other channel checks rely on their getters in the same way.
bool PbrTextureSet::hasColor() const
{
    return !color().isEmpty();
}

bool PbrTextureSet::hasSpecular() const
{
    return !specular().isEmpty();
}

bool PbrTextureSet::hasGlossiness() const
{
    return !glossiness().isEmpty();
}

bool PbrTextureSet::hasMetallic() const
{
    return !metallic().isEmpty();
}

bool PbrTextureSet::hasRoughness() const
{
    return !roughness().isEmpty();
}

bool PbrTextureSet::hasAniso() const
{
    return !aniso().isEmpty();
}

bool PbrTextureSet::hasAnisoRotation() const
{
    return !anisoRotation().isEmpty();
}

bool PbrTextureSet::hasBump() const
{
    return !bump().isEmpty();
}

bool PbrTextureSet::hasNormal() const
{
    return !normal().isEmpty();
}

bool PbrTextureSet::hasDisplacement() const
{
    return !displacement().isEmpty();
}

bool PbrTextureSet::hasEmission() const
{
    return !emission().isEmpty();
}

bool PbrTextureSet::hasScattering() const
{
    return !scattering().isEmpty();
}

// Must stay paired with ao(), whose name differs in case.
bool PbrTextureSet::hasAO() const
{
    return !ao().isEmpty();
}

} // namespace tq::quelt_sdk
