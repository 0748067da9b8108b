// The input handle's values: typed reads, setters and assignments, and the
// default value from the metadata. All but the node and text special forms
// come from one table, so every family keeps the same members.

#include "quelt_sdk/handles/quelt_scene_input.h"

#include "quelt_sdk/handles/quelt_scene_node.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk {

namespace {

// An input that names the node types it takes refuses the others: a camera
// whose lens is a sphere renders black without a word. An input that names
// none takes any node, and clearing is always allowed.
bool refused(Input const& input, Node const& node)
{
    if (node.isNull() || input.accepts(node))
        return false;
    StringVector const accepted = input.accepted();
    if (accepted.empty())
        return false;
    logError("Cannot assign '%s' to '%s': a '%s' node is not one of the types it accepts (%s).", node.name().buf(),
             input.path().buf(), node.type().buf(), accepted.join(String(", ")).buf());
    return true;
}

} // namespace

// X(Kind, Type, Neutral): the value kinds a handle passes as they are, with
// the value a failed read answers. Node is left out: it crosses the
// interface as a pointer and reaches the host as a handle.
#define TQ_INPUT_HANDLE_VALUES(X)                             \
    X(Bool, bool, false)                                      \
    X(Int, long long, 0LL)                                    \
    X(UInt, unsigned long long, 0ULL)                         \
    X(Real, double, 0.0)                                      \
    X(Vec2, math::Vec2d, math::Vec2d::zero)                   \
    X(Vec3, math::Vec3d, math::Vec3d::zero)                   \
    X(Vec4, math::Vec4d, math::Vec4d::zero)                   \
    X(Pos2, math::Pos2d, math::Pos2d::zero)                   \
    X(Pos3, math::Pos3d, math::Pos3d::zero)                   \
    X(Quat, math::Quatd, math::Quatd::identity)               \
    X(Rgba, math::Rgbad, math::Rgbad::black)                  \
    X(Mat3, math::Mat3d, math::Mat3d::identity)               \
    X(Mat4, math::Mat4d, math::Mat4d::identity)               \
    X(String, String, String())                               \
    X(Buffer, BufRef, BufRef())

// ---- Reading -------------------------------------------------------------------------------
// A getter that fails may have written its variable: only success counts.

#define TQ_INPUT_HANDLE_READ(Kind, Type, Neutral)                    \
    Type Input::as##Kind(bool eval, EvalCtx* ctx) const              \
    {                                                                \
        if (!m_ptr)                                                  \
            return Neutral;                                          \
        Type value = Neutral;                                        \
        return m_ptr->get##Kind(value, eval, ctx) ? value : Neutral; \
    }
TQ_INPUT_HANDLE_VALUES(TQ_INPUT_HANDLE_READ)
#undef TQ_INPUT_HANDLE_READ

Node Input::asNode(bool eval, EvalCtx* ctx) const
{
    interfaces::INode* node = nullptr;
    return m_ptr && m_ptr->getNode(node, eval, ctx) ? Node(node) : Node();
}

String Input::valueToString() const
{
    return m_ptr ? m_ptr->valueToString() : String();
}

String Input::defaultToString() const
{
    return m_ptr ? m_ptr->defaultToString() : String();
}

#define TQ_INPUT_HANDLE_DEFAULT(Kind, Type, Neutral)              \
    template <>                                                   \
    Type Input::defaultVal<Type>(Type fallback) const             \
    {                                                             \
        if (!m_ptr)                                               \
            return fallback;                                      \
        Type value = Neutral;                                     \
        return m_ptr->defaultVal##Kind(value) ? value : fallback; \
    }
TQ_INPUT_HANDLE_VALUES(TQ_INPUT_HANDLE_DEFAULT)
#undef TQ_INPUT_HANDLE_DEFAULT

template <>
Node Input::defaultVal<Node>(Node fallback) const
{
    if (!m_ptr)
        return fallback;
    interfaces::INode* node = nullptr;
    return m_ptr->defaultValNode(node) ? Node(node) : fallback;
}

// ---- Setting -----------------------------------------------------------------------------

#define TQ_INPUT_HANDLE_SET(Kind, Type, Neutral)  \
    bool Input::set(Type value)                   \
    {                                             \
        return m_ptr && m_ptr->set##Kind(value);  \
    }                                             \
    bool Input::set##Kind(Type value)             \
    {                                             \
        return m_ptr && m_ptr->set##Kind(value);  \
    }                                             \
    void Input::operator=(Type value)             \
    {                                             \
        if (m_ptr)                                \
            m_ptr->set##Kind(value);              \
    }
TQ_INPUT_HANDLE_VALUES(TQ_INPUT_HANDLE_SET)
#undef TQ_INPUT_HANDLE_SET

bool Input::set(Input other)
{
    return m_ptr && m_ptr->setFrom(other.get());
}

// C text reaches the input two ways: wrapped as a text value (setString,
// operator=) or as the C text itself (set).
bool Input::setString(char const* text)
{
    return m_ptr && m_ptr->setString(String(text));
}

void Input::operator=(char const* text)
{
    if (m_ptr)
        m_ptr->setString(String(text));
}

bool Input::set(char const* text)
{
    return m_ptr && m_ptr->setCstring(text);
}

bool Input::set(Node node)
{
    return m_ptr && !refused(*this, node) && m_ptr->setNode(node.get());
}

bool Input::setNode(Node node)
{
    return set(node);
}

void Input::operator=(Node node)
{
    set(node);
}

#undef TQ_INPUT_HANDLE_VALUES

} // namespace tq::quelt_sdk
