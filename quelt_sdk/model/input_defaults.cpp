// Defaults and limits of an input: five quantities (default, hard and soft
// minimum and maximum) times the sixteen value kinds, each with a getter and
// a setter, all kept in the input's metadata.

#include "quelt_sdk/model/input.h"

#include "quelt_sdk/interfaces/attr.h"

namespace tq::quelt_sdk::impl {

namespace {

// The value a getter leaves when it finds nothing: what a read of an untyped
// value gives for the plain kinds and text, no node, an empty buffer.
template <class T>
void setNeutral(T& out)
{
    AttrData().get(out);
}

void setNeutral(interfaces::INode*& out)
{
    out = nullptr;
}

void setNeutral(BufRef& out)
{
    out = BufRef();
}

// The input's own metadata; an element without any reads its array's. Only
// the parent is asked, and only when it is an array.
interfaces::IAttrInfo const* infoForRead(Input const& input)
{
    if (input.m_info)
        return input.m_info;
    if (input.m_parent && input.m_parent->isArray(AttrType::Null))
        return input.m_parent->info();
    return nullptr;
}

} // namespace

#define TQ_INPUT_META_GETTER(Prefix, InfoPrefix, Kind, Type)          \
    bool Input::Prefix##Kind(Type& out) const                         \
    {                                                                 \
        setNeutral(out);                                              \
        interfaces::IAttrInfo const* info = infoForRead(*this);       \
        return info && info->InfoPrefix##Kind(out);                   \
    }

#define TQ_INPUT_META_SETTER(Prefix, InfoPrefix, Kind, Type)          \
    bool Input::Prefix##Kind(Type value)                              \
    {                                                                 \
        return ensureInfo(AttrType::Kind)->InfoPrefix##Kind(value);   \
    }

#define TQ_INPUT_META_ACCESSORS(Kind, Type)                           \
    TQ_INPUT_META_GETTER(defaultVal, value, Kind, Type)               \
    TQ_INPUT_META_GETTER(hardMin, hardMin, Kind, Type)                \
    TQ_INPUT_META_GETTER(hardMax, hardMax, Kind, Type)                \
    TQ_INPUT_META_GETTER(softMin, softMin, Kind, Type)                \
    TQ_INPUT_META_GETTER(softMax, softMax, Kind, Type)                \
    TQ_INPUT_META_SETTER(setDefaultVal, setValue, Kind, Type)         \
    TQ_INPUT_META_SETTER(setHardMin, setHardMin, Kind, Type)          \
    TQ_INPUT_META_SETTER(setHardMax, setHardMax, Kind, Type)          \
    TQ_INPUT_META_SETTER(setSoftMin, setSoftMin, Kind, Type)          \
    TQ_INPUT_META_SETTER(setSoftMax, setSoftMax, Kind, Type)

TQ_SDK_VALUE_KINDS(TQ_INPUT_META_ACCESSORS)

#undef TQ_INPUT_META_ACCESSORS
#undef TQ_INPUT_META_SETTER
#undef TQ_INPUT_META_GETTER

} // namespace tq::quelt_sdk::impl
