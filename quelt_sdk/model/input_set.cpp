// Writing values into an internal input: the typed setters with their
// conversions into related types, text, buffers, whole values (set, assign),
// the copy from another input, and the buffer-ownership query of cloning.
//
// One rule set for every write: an untyped input takes the type of the first
// value; a typed input keeps its type and converts related values; an equal
// value changes nothing; every change goes to the node with the previous value.

#include "quelt_sdk/model/input.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/attrkinds.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tq::quelt_sdk::impl {

namespace {

// The value as messages show it: components as Reals joined by one space.
String valueText(AttrData const& v)
{
    switch (v.tag) {
    case AttrType::Bool: return String::format(v.payload.boolean);
    case AttrType::Int: return String(v.payload.integer);
    case AttrType::UInt: return String(v.payload.uinteger);
    default: {
        String text;
        int const n = componentCount(v.tag);
        for (int i = 0; i < n; ++i) {
            if (i)
                text += " ";
            text += String::format(v.payload.reals[i]);
        }
        return text;
    }
    }
}

// ---- Notifications -------------------------------------------------------------------------------

// An untyped input takes its first value's type and is announced as new then.
void adoptType(Input& input, AttrType type)
{
    input.m_value.tag = type;
    input.m_value.payload = AttrPayload{};
    logInfo("Setting ad hoc input '%s' to type %s.", input.m_path.buf(), attrTypeName(type));
    if (NodeHooks* hooks = nodeHooks(input.m_node))
        hooks->onInputAdded(&input);
}

void notifyChanged(Input& input, AttrData const& previous)
{
    if (NodeHooks* hooks = nodeHooks(input.m_node))
        hooks->onInputChanged(&input, &previous);
}

// ---- Plain kinds (Bool .. Mat4) -------------------------------------------------------------------

// Scalars compare exactly; vectors and matrices within 1e-12 per component,
// so that repeated writes of one value make no notification or undo record.
bool sameValue(AttrData const& stored, AttrData const& incoming) noexcept
{
    switch (stored.tag) {
    case AttrType::Bool: return stored.payload.boolean == incoming.payload.boolean;
    case AttrType::Int:
    case AttrType::UInt: return stored.payload.uinteger == incoming.payload.uinteger;
    case AttrType::Real: return stored.payload.reals[0] == incoming.payload.reals[0];
    default: {
        int const n = componentCount(stored.tag);
        for (int i = 0; i < n; ++i) {
            if (!(std::fabs(incoming.payload.reals[i] - stored.payload.reals[i]) < 1e-12))
                return false;
        }
        return true;
    }
    }
}

// Reals written into integers are truncated toward zero; NaN gives 0 and
// values beyond the range saturate. A negative value written into a UInt
// keeps the bits of its signed truncation, as an Int written into one does.
long long truncateToInt(double x) noexcept
{
    if (std::isnan(x))
        return 0;
    double const t = std::trunc(x);
    if (t >= 9223372036854775808.0)
        return INT64_MAX;
    if (t < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<long long>(t);
}

unsigned long long truncateToUInt(double x) noexcept
{
    if (std::isnan(x))
        return 0;
    double const t = std::trunc(x);
    if (t >= 18446744073709551616.0)
        return UINT64_MAX;
    if (t >= 9223372036854775808.0)
        return static_cast<unsigned long long>(t);
    return static_cast<unsigned long long>(truncateToInt(t));
}

// Four components into a vector-like input: as many as it has, the rest zero.
void writeComponents(AttrType target, double x, double y, double z, double w, AttrPayload& out) noexcept
{
    double const c[4] = {x, y, z, w};
    int const n = componentCount(target);
    for (int i = 0; i < n && i < 4; ++i)
        out.reals[i] = c[i];
}

// The value converted into an input of a related type; false for a type the
// setter does not accept.
bool convertForWrite(AttrType target, AttrData const& v, AttrPayload& out) noexcept
{
    AttrPayload const& p = v.payload;
    switch (v.tag) {
    case AttrType::Bool:
        if (target == AttrType::Int || target == AttrType::UInt) {
            out.uinteger = p.boolean ? 1 : 0;
            return true;
        }
        if (target == AttrType::Real) {
            out.reals[0] = p.boolean ? 1.0 : 0.0;
            return true;
        }
        return false;
    case AttrType::Int:
    case AttrType::UInt:
        if (target == AttrType::Bool) {
            out.boolean = p.uinteger != 0;
            return true;
        }
        if (target == AttrType::Int || target == AttrType::UInt) {
            out.uinteger = p.uinteger;
            return true;
        }
        if (target == AttrType::Real) {
            out.reals[0] = v.tag == AttrType::Int ? static_cast<double>(p.integer) : static_cast<double>(p.uinteger);
            return true;
        }
        return false;
    case AttrType::Real: {
        double const x = p.reals[0];
        switch (target) {
        case AttrType::Int: out.integer = truncateToInt(x); return true;
        case AttrType::UInt: out.uinteger = truncateToUInt(x); return true;
        // A Real becomes what it reads as through the input's type: x in the
        // first two or three components, then w as those reads give it.
        case AttrType::Vec2:
        case AttrType::Pos2:
        case AttrType::Vec3:
        case AttrType::Pos3: writeComponents(target, x, x, x, 0.0, out); return true;
        case AttrType::Vec4: writeComponents(target, x, x, x, 0.0, out); return true;
        case AttrType::Quat:
        case AttrType::Rgba: writeComponents(target, x, x, x, 1.0, out); return true;
        default: return false;
        }
    }
    case AttrType::Vec2:
    case AttrType::Pos2:
        if (!isVectorLike(target))
            return false;
        writeComponents(target, p.reals[0], p.reals[1], 0.0, 0.0, out);
        return true;
    case AttrType::Vec3:
        if (!isVectorLike(target))
            return false;
        writeComponents(target, p.reals[0], p.reals[1], p.reals[2], 0.0, out);
        return true;
    case AttrType::Pos3:
        if (!isVectorLike(target))
            return false;
        writeComponents(target, p.reals[0], p.reals[1], p.reals[2], 1.0, out);
        return true;
    case AttrType::Vec4:
    case AttrType::Quat:
    case AttrType::Rgba:
        if (!isVectorLike(target))
            return false;
        writeComponents(target, p.reals[0], p.reals[1], p.reals[2], p.reals[3], out);
        return true;
    case AttrType::Mat3:
        if (target != AttrType::Mat4)
            return false;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out.reals[4 * i + j] = p.reals[3 * i + j];
        out.reals[15] = 1.0;
        return true;
    case AttrType::Mat4:
        if (target != AttrType::Mat3)
            return false;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out.reals[3 * i + j] = p.reals[4 * i + j];
        return true;
    default: return false;
    }
}

bool setPlain(Input& input, AttrData const& incoming)
{
    AttrType const kind = incoming.tag;
    AttrType const type = input.m_value.tag;
    if (type == kind) {
        if (sameValue(input.m_value, incoming))
            return true;
        AttrData const previous = input.m_value;
        input.m_value.payload = incoming.payload;
        notifyChanged(input, previous);
        return true;
    }
    if (type == AttrType::Null) {
        adoptType(input, kind);
        AttrData const previous = AttrData::of(kind);
        input.m_value.payload = incoming.payload;
        notifyChanged(input, previous);
        return true;
    }
    AttrPayload converted{};
    if (convertForWrite(type, incoming, converted)) {
        AttrData const previous = input.m_value;
        logWarning("Setting %s '%s' to %s [%s].", attrTypeName(type), input.m_path.buf(), attrTypeName(kind),
                   valueText(incoming).buf());
        input.m_value.payload = converted;
        notifyChanged(input, previous);
        return true;
    }
    logError("Cannot set %s '%s' to %s [%s].", attrTypeName(type), input.m_path.buf(), attrTypeName(kind),
             valueText(incoming).buf());
    return false;
}

// ---- Buffers ---------------------------------------------------------------------------------------

// The size of the block a Buffer value holds. The value's byte size follows
// the element count, which may shrink while the block stays; the block's own
// size is kept in the payload words after the buffer record, together with
// the block's address, so that a copied record whose block was replaced
// (clones, undo records) falls back to its byte size.
constexpr int kBlockSizeWord = 5;
constexpr int kBlockOwnerWord = 6;
static_assert(sizeof(AttrBuffer) <= kBlockSizeWord * sizeof(std::uint64_t));

std::uint64_t blockSize(AttrData const& v) noexcept
{
    AttrBuffer const& b = v.payload.buffer;
    if (b.data && v.payload.words[kBlockOwnerWord] == reinterpret_cast<std::uintptr_t>(b.data))
        return v.payload.words[kBlockSizeWord];
    return b.byteSize;
}

void recordBlockSize(AttrData& v, std::uint64_t size) noexcept
{
    v.payload.words[kBlockSizeWord] = size;
    v.payload.words[kBlockOwnerWord] = reinterpret_cast<std::uintptr_t>(v.payload.buffer.data);
}

String bufferText(BufRef const& b)
{
    return String::format("type=%s count=%s stride=%s offset=%s takeOwnership=%s", dataTypeName(b.type),
                          String(static_cast<unsigned long long>(b.count)).buf(),
                          String(static_cast<unsigned long long>(b.stride)).buf(),
                          String(static_cast<unsigned long long>(b.offset)).buf(), b.takeOwnership ? "true" : "false");
}

// A modifier pass keeps the stashed copy of an input it changes; any other
// write of a buffer makes that copy stale, so it goes.
void releaseStash(Input& input)
{
    if (!input.m_node)
        return;
    if (auto* node = dynamic_cast<Node*>(input.m_node); node && node->modifying())
        return;
    interfaces::IInputContainer* container =
        input.m_parent ? static_cast<interfaces::IInputContainer*>(input.m_parent)
                       : static_cast<interfaces::IInputContainer*>(input.m_node);
    String const stashName = input.m_name + "_stash";
    if (container->hasInputNamed(stashName, input.m_value.tag))
        container->removeInputNamed(stashName);
}

// ---- Whole values ------------------------------------------------------------------------------------

// The node of an input and of its whole subtree.
void setSubtreeNode(interfaces::IInput* input, interfaces::INode* node)
{
    auto* in = dynamic_cast<Input*>(input);
    if (!in)
        return;
    in->m_node = node;
    if (in->m_value.tag == AttrType::Array || in->m_value.tag == AttrType::Object) {
        AttrChildren const& children = in->m_value.payload.children;
        for (std::uint64_t i = 0; i < children.count; ++i)
            setSubtreeNode(children.items[i], node);
    }
}

// Makes the children in the input's value its own: their parent, node, paths
// and the input's child count follow the value.
void rehomeChildren(Input& input)
{
    AttrChildren const& children = input.m_value.payload.children;
    for (std::uint64_t i = 0; i < children.count; ++i) {
        if (auto* child = dynamic_cast<Input*>(children.items[i])) {
            child->m_parent = &input;
            setSubtreeNode(child, input.m_node);
        }
    }
    input.m_childCount = children.count;
    input.setPath();
}

// An Array or Object value for an untyped input: the input takes a reference
// to each child of its own, in a list of its own, so the caller may release
// its value as usual.
bool takeChildren(Input& input, AttrData const& v)
{
    AttrChildren const& from = v.payload.children;
    input.m_value.tag = v.tag;
    input.m_value.payload = AttrPayload{};
    AttrChildren& to = input.m_value.payload.children;
    to.elementType = from.elementType;
    if (from.count) {
        auto** items = static_cast<interfaces::IInput**>(std::malloc(childBlockBytes(from.count)));
        if (!items) {
            input.m_childCount = 0;
            return false;
        }
        for (std::uint64_t i = 0; i < from.count; ++i) {
            items[i] = from.items[i];
            if (items[i])
                items[i]->incRef();
        }
        to.items = items;
        to.count = from.count;
        to.byteSize = from.count * sizeof(interfaces::IInput*);
    }
    rehomeChildren(input);
    return true;
}

// The pairs `set` converts (value type into input type), besides equal types.
bool settable(AttrType value, AttrType input) noexcept
{
    if (isScalar(value))
        return isScalar(input) || input == AttrType::Real;
    if (value == AttrType::Real)
        return input == AttrType::Int || input == AttrType::UInt || input == AttrType::Real || isVectorLike(input);
    if (isVectorLike(value))
        return isVectorLike(input);
    if (isMatrix(value))
        return isMatrix(input);
    return false;
}

} // namespace

// ---- Typed setters --------------------------------------------------------------------------------------

#define TQ_INPUT_SET_PLAIN(Kind, Type) \
    bool Input::set##Kind(Type value) { return setPlain(*this, AttrData::of(value)); }
TQ_SDK_PLAIN_VALUE_KINDS(TQ_INPUT_SET_PLAIN)
#undef TQ_INPUT_SET_PLAIN

bool Input::setString(String value)
{
    return setCstring(value.buf());
}

bool Input::setCstring(char const* text)
{
    char const* const incoming = text && *text ? text : nullptr;
    if (m_value.tag == AttrType::String) {
        char const* const stored = m_value.payload.text;
        if ((!stored && !incoming) || (stored && incoming && std::strcmp(stored, incoming) == 0))
            return true;
    }
    if (m_value.tag == AttrType::Null)
        adoptType(*this, AttrType::String);
    if (m_value.tag != AttrType::String) {
        logError("Cannot set %s '%s' to '%s'.", attrTypeName(m_value.tag), m_path.buf(), text ? text : "<null>");
        return false;
    }

    // The previous value keeps the old text until the notification is over.
    AttrData const previous = m_value;
    m_value.payload.text = nullptr;
    bool changed = false;
    if (!incoming) {
        changed = previous.payload.text != nullptr;
    } else {
        if (m_info && m_info->isEnum() && !m_info->findEnumItemString(String(incoming)) && m_name != "colorSpace")
            logWarning("Setting %s '%s' to non-existent enum value '%s'.", attrTypeName(m_value.tag), m_path.buf(),
                       incoming);
        m_value.copyString(incoming);
        char const* const old = previous.payload.text;
        changed = !old || std::strcmp(old, incoming) != 0;
    }
    if (changed)
        notifyChanged(*this, previous);
    std::free(previous.payload.text);
    return true;
}

// ---- Buffers ------------------------------------------------------------------------------------------

bool Input::setBuffer(BufRef buffer)
{
    if (m_value.tag == AttrType::Null)
        adoptType(*this, AttrType::Buffer);
    releaseStash(*this);
    if (m_value.tag != AttrType::Buffer) {
        logError("Cannot set %s '%s' to  BufRef [%s].", attrTypeName(m_value.tag), m_path.buf(),
                 bufferText(buffer).buf());
        return false;
    }

    AttrData const previous = m_value;
    void* const oldData = previous.payload.buffer.data;

    if (!buffer.ptr || buffer.count == 0) {
        m_value.payload = AttrPayload{};
        m_value.payload.buffer.type = buffer.type;
        if (oldData) {
            notifyChanged(*this, previous);
            // With the ownership flag the block goes back to the caller.
            if (!buffer.takeOwnership)
                std::free(oldData);
        }
        return true;
    }

    std::uint64_t const elemSize = dataTypeSize(buffer.type);
    std::uint64_t const stride = buffer.stride ? buffer.stride : elemSize;
    if (stride < elemSize) {
        logError("cannot use stride=%s with %s buffer (elemSize=%zu).", String(static_cast<unsigned long long>(stride)).buf(),
                 dataTypeName(buffer.type), static_cast<std::size_t>(elemSize));
        return false;
    }
    if (stride != elemSize && buffer.takeOwnership) {
        logError("cannot take ownership of %s buffer with elemSize=%zu and stride=%s.", dataTypeName(buffer.type),
                 static_cast<std::size_t>(elemSize), String(static_cast<unsigned long long>(stride)).buf());
        return false;
    }

    std::uint64_t const bytes = buffer.count * elemSize;
    m_value.payload = AttrPayload{};
    AttrBuffer& stored = m_value.payload.buffer;
    stored.type = buffer.type;
    stored.count = buffer.count;
    stored.byteSize = bytes;
    stored.offset = buffer.offset;

    if (buffer.ptr == oldData) {
        // The caller hands back the block the input holds, perhaps with
        // another count or type. It stays while it is large enough; a larger
        // value gets a block of its own, so reads never run past the end.
        std::uint64_t const known = blockSize(previous);
        if (bytes <= known) {
            stored.data = oldData;
            recordBlockSize(m_value, known);
            AttrBuffer const& was = previous.payload.buffer;
            if (was.count != stored.count || was.type != stored.type)
                notifyChanged(*this, previous);
            return true;
        }
        auto* block = static_cast<unsigned char*>(std::malloc(bytes + 32));
        if (block) {
            std::memcpy(block, oldData, known);
            std::memset(block + known, 0, bytes - known);
            stored.data = block;
            recordBlockSize(m_value, bytes);
        } else {
            stored.count = 0;
            stored.byteSize = 0;
        }
        notifyChanged(*this, previous);
        std::free(oldData);
        return true;
    }

    if (buffer.takeOwnership) {
        // Adopted as handed over; an offset moves the elements to the front
        // of the block, so that the data starts where reads expect it.
        auto* block = static_cast<unsigned char*>(buffer.ptr);
        if (buffer.offset)
            std::memmove(block, block + buffer.offset, bytes);
        stored.data = block;
        recordBlockSize(m_value, bytes);
    } else if (auto* block = static_cast<unsigned char*>(std::malloc(bytes + 32))) {
        auto const* from = static_cast<unsigned char const*>(buffer.ptr) + buffer.offset;
        if (stride == elemSize) {
            std::memcpy(block, from, bytes);
        } else {
            for (std::uint64_t i = 0; i < buffer.count; ++i)
                std::memcpy(block + i * elemSize, from + i * stride, elemSize);
        }
        stored.data = block;
        recordBlockSize(m_value, bytes);
    } else {
        stored.count = 0;
        stored.byteSize = 0;
    }
    notifyChanged(*this, previous);
    if (oldData && oldData != stored.data)
        std::free(oldData);
    return true;
}

bool Input::takeBufferOwnership() const
{
    if (!m_node)
        return false;
    interfaces::IScene* scene = m_node->scene(false);
    if (!scene)
        return false;
    interfaces::INode* flagNode = scene->findNode(String("__take_ownership__"));
    if (!flagNode || !flagNode->hasInputNamed(String("enabled"), AttrType::Bool))
        return false;
    interfaces::IInput* enabled = flagNode->inputNamed(String("enabled"));
    bool on = false;
    return enabled && enabled->getBool(on, false, nullptr) && on;
}

// ---- Whole values -----------------------------------------------------------------------------------

bool Input::set(AttrData value)
{
    if (value.tag == AttrType::Array || value.tag == AttrType::Object) {
        if (m_value.tag == AttrType::Null)
            return takeChildren(*this, value);
        logError("Input::set does not support type %s on non-null node.", attrTypeName(value.tag));
        return false;
    }
    if (value.tag != m_value.tag && m_value.tag != AttrType::Null && !settable(value.tag, m_value.tag)) {
        logError("Cannot change type of Input '%s' from %s to %s.", m_path.buf(), attrTypeName(m_value.tag),
                 attrTypeName(value.tag));
        return false;
    }
    // Typing through a whole value is silent: the readers and undo use it.
    if (m_value.tag == AttrType::Null)
        m_value.tag = value.tag;

    switch (value.tag) {
#define TQ_INPUT_SET_WHOLE(Kind, Type) \
    case AttrType::Kind: return setPlain(*this, value);
        TQ_SDK_PLAIN_VALUE_KINDS(TQ_INPUT_SET_WHOLE)
#undef TQ_INPUT_SET_WHOLE
    case AttrType::String: return setCstring(value.payload.text);
    case AttrType::Node: return setNode(value.payload.node);
    case AttrType::Buffer: {
        BufRef copy;
        copy.ptr = value.payload.buffer.data;
        copy.type = value.payload.buffer.type;
        copy.count = value.payload.buffer.count;
        copy.stride = dataTypeSize(copy.type);
        return setBuffer(copy);
    }
    default: return false;
    }
}

bool Input::assign(AttrData value)
{
    if (value.tag != m_value.tag && m_value.tag != AttrType::Null) {
        logWarning("Cannot assign %s %s to %s %s.", attrTypeName(value.tag), value.valueToString().buf(),
                   attrTypeName(m_value.tag), m_path.buf());
        return false;
    }
    m_value.free();
    m_value = value;
    if (m_value.tag == AttrType::Array || m_value.tag == AttrType::Object)
        rehomeChildren(*this);
    if (m_node)
        m_node->setDirty(true);
    return true;
}

bool Input::setFrom(interfaces::IInput* other)
{
    if (!other)
        return false;
    switch (other->type()) {
#define TQ_INPUT_SET_FROM(Kind, Type)                 \
    case AttrType::Kind: {                            \
        Type value{};                                 \
        if (!other->get##Kind(value, false, nullptr)) \
            return false;                             \
        return set##Kind(value);                      \
    }
        TQ_SDK_PLAIN_VALUE_KINDS(TQ_INPUT_SET_FROM)
#undef TQ_INPUT_SET_FROM
    case AttrType::String: {
        String text;
        if (!other->getString(text, false, nullptr))
            return false;
        return setCstring(text.buf());
    }
    case AttrType::Node: {
        interfaces::INode* node = nullptr;
        if (!other->getNode(node, false, nullptr))
            return false;
        return setNode(node);
    }
    case AttrType::Buffer: {
        BufRef buffer;
        if (!other->getBuffer(buffer, false, nullptr))
            return false;
        return setBuffer(buffer);
    }
    default: return false;
    }
}

} // namespace tq::quelt_sdk::impl
