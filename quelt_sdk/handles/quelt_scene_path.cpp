/*
 * Forwards queries on a scene path to the IPath pointer in the handle, with a neutral answer when
 * it is null. Single nodes are lent by the path and simply wrapped, while the node iterator is
 * handed over and has to go through toVector.
 */
#include "quelt_sdk/handles/quelt_scene_path.h"

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/internal/to_vector.h"

namespace tq::quelt_sdk {

Path::~Path() = default;

String Path::path() const
{
    return m_ptr ? m_ptr->path() : String();
}

unsigned long long Path::hash() const
{
    return m_ptr ? m_ptr->hash() : 0;
}

bool Path::dirty() const
{
    return m_ptr && m_ptr->dirty();
}

unsigned long long Path::count() const
{
    return m_ptr ? m_ptr->count() : 0;
}

bool Path::contains(Node node) const
{
    return m_ptr && m_ptr->contains(node.get());
}

NodeVector Path::nodes() const
{
    // The iterator is made for us; toVector releases it once drained.
    return m_ptr ? toVector<NodeVector>(m_ptr->nodes()) : NodeVector();
}

Node Path::root() const
{
    return m_ptr ? Node(m_ptr->root()) : Node();
}

Node Path::leaf() const
{
    return m_ptr ? Node(m_ptr->leaf()) : Node();
}

// The index is passed on unchecked; count() tells how long the path is.
Node Path::parent(unsigned long long index) const
{
    return m_ptr ? Node(m_ptr->parent(index)) : Node();
}

math::Mat4d Path::transform(double time, unsigned long long elementIndex) const
{
    return m_ptr ? m_ptr->transform(time, elementIndex) : math::Mat4d::identity;
}

// The one yes-or-no query here that answers true when empty, so it cannot serve as a test for a
// valid path.
bool Path::visible() const
{
    return m_ptr ? m_ptr->visible() : true;
}

Node Path::material() const
{
    return m_ptr ? Node(m_ptr->material()) : Node();
}

Node Path::subdivision() const
{
    return m_ptr ? Node(m_ptr->subdivision()) : Node();
}

} // namespace tq::quelt_sdk
