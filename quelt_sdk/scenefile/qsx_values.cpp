// Assign commands of a qsx stream: the value after the block, laid out by its
// attribute type; the input it goes to, found or created along its path; and
// the set itself.

#include "quelt_sdk/scenefile/qsx_reader.h"

#include "core/containers/tq_datatype.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/scenefile/qsx_blocks.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;

namespace {

using Tokens = ds::Vector<PathParser::Token>;

// Deflate packs at most 1032 bytes into one, so a compressed block of b bytes
// cannot justify more than this many times b once unpacked.
constexpr unsigned long long maxInflation = 1032;

// The value read after an assign block. Owns what its payload points to and
// releases it on every way out.
struct ReadValue {
    AttrData data;
    String nodeName; // Node values: resolved once the stream has ended

    ReadValue(ReadValue const&) = delete;
    ReadValue& operator=(ReadValue const&) = delete;
    explicit ReadValue(AttrType type) { data.tag = type; }
    ~ReadValue() { data.free(); }
};

// The label of a value part in messages: the path and either a field suffix
// (".count") or the value's type in brackets ("n.color (Rgba)"). Made only
// when a read fails.
struct Label {
    String const& path;
    char const* suffix;
    AttrType type;

    String text() const { return suffix ? path + suffix : path + " (" + attrTypeName(type) + ")"; }
};

void logReadFailure(File const& file, Label const& label, char const* error)
{
    logError("Failed to read value: %s (pos: %llu, err: %s).", label.text().buf(), file.pos(), error);
}

template <class T>
bool readPart(File& file, T& out, Label const& label)
{
    if (file.read(out))
        return true;
    logReadFailure(file, label, file.error().buf());
    return false;
}

// The doubles of a vector, position, quaternion, colour or matrix, through
// the file's reader of the matching math type.
template <class M>
bool readMath(File& file, AttrData& data, Label const& label)
{
    M value;
    if (!readPart(file, value, label))
        return false;
    static_assert(sizeof(M) <= sizeof(data.payload.reals));
    std::memcpy(data.payload.reals, &value, sizeof(M));
    return true;
}

// Buffer: element type, count, stride and offset, then the packed elements
// when there are any. The elements are read into one block of exactly count
// times element-size bytes, packed whatever the stride and offset say: they
// describe the writer's memory, and the stream itself is always packed.
bool readBuffer(File& file, AttrData& data, String const& path)
{
    unsigned int type = 0;
    unsigned long long count = 0;
    unsigned int stride = 0;
    unsigned int offset = 0;
    auto field = [&path](char const* suffix) { return Label{path, suffix, AttrType::Buffer}; };
    if (!readPart(file, type, field(".type")) || !readPart(file, count, field(".count")) ||
        !readPart(file, stride, field(".stride")) || !readPart(file, offset, field(".offset")))
        return false;

    AttrBuffer& buffer = data.payload.buffer;
    buffer.type = static_cast<DataType>(type);
    buffer.count = count;
    unsigned long long const elementSize = dataTypeSize(buffer.type);
    if (elementSize == 0 || count == 0)
        return true; // an empty buffer of that type and count: no elements follow

    // The count comes from the file: before it sizes an allocation, the bytes
    // left must be able to hold that many elements (packed into a compressed
    // block for one-byte components), computed without overflow.
    unsigned long long const left = file.len() > file.pos() ? file.len() - file.pos() : 0;
    unsigned long long limit = left;
    if (dataTypeElemSize(buffer.type) == 1)
        limit = left > std::numeric_limits<unsigned long long>::max() / maxInflation ? ~0ull : left * maxInflation;
    if (count > limit / elementSize) {
        logReadFailure(file, field(".count"), "Attempted to read beyond file size.");
        return false;
    }
    unsigned long long const byteSize = count * elementSize;
    buffer.data = std::malloc(byteSize);
    if (!buffer.data) {
        logReadFailure(file, field(".buf"), "Out of memory.");
        return false;
    }
    buffer.byteSize = byteSize;
    BufRef elements;
    elements.ptr = buffer.data;
    elements.type = buffer.type;
    elements.count = count;
    elements.stride = elementSize;
    return readPart(file, elements, field(".buf"));
}

// The value after the block, by its type.
bool readValue(File& file, ReadValue& value, String const& path)
{
    AttrData& data = value.data;
    Label const label{path, nullptr, data.tag};
    switch (data.tag) {
    case AttrType::Bool: return readPart(file, data.payload.boolean, label);
    case AttrType::Int: return readPart(file, data.payload.integer, label);
    case AttrType::UInt: return readPart(file, data.payload.uinteger, label);
    case AttrType::Real: return readPart(file, data.payload.reals[0], label);
    case AttrType::Vec2: return readMath<math::Vec2d>(file, data, label);
    case AttrType::Vec3: return readMath<math::Vec3d>(file, data, label);
    case AttrType::Vec4: return readMath<math::Vec4d>(file, data, label);
    case AttrType::Pos2: return readMath<math::Pos2d>(file, data, label);
    case AttrType::Pos3: return readMath<math::Pos3d>(file, data, label);
    case AttrType::Quat: return readMath<math::Quatd>(file, data, label);
    case AttrType::Rgba: return readMath<math::Rgbad>(file, data, label);
    case AttrType::Mat3: return readMath<math::Mat3d>(file, data, label);
    case AttrType::Mat4: return readMath<math::Mat4d>(file, data, label);
    case AttrType::String: {
        String text;
        if (!readPart(file, text, label))
            return false;
        data.copyString(text);
        return true;
    }
    case AttrType::Node: return readPart(file, value.nodeName, label);
    case AttrType::Buffer: return readBuffer(file, data, path);
    default: return true; // Null, Array and Object carry nothing
    }
}

// What the input named by tokens[i] must be, from the tokens after it: the
// value's own type at the end of the path, an Object before a name, an Array
// before an element, whose elements are the value's type when that element
// ends the path, Objects before a name and Arrays before another element.
struct ChildType {
    AttrType type;
    AttrType element; // Array only
};

bool isElement(PathParser::Token const& token)
{
    return token.index != PathParser::NoIndex;
}

ChildType childType(Tokens const& tokens, unsigned long long i, AttrType valueType)
{
    if (PathParser::isLastToken(tokens, i))
        return {valueType, AttrType::Null};
    if (!isElement(tokens[i + 1]))
        return {AttrType::Object, AttrType::Null};
    if (PathParser::isLastToken(tokens, i + 1))
        return {AttrType::Array, valueType};
    return {AttrType::Array, isElement(tokens[i + 2]) ? AttrType::Array : AttrType::Object};
}

// An empty Array (of the element type) or Object value, for typing an
// untyped input.
AttrData containerValue(AttrType type, AttrType element)
{
    AttrData value = AttrData::of(type);
    if (type == AttrType::Array)
        value.payload.children.elementType = element;
    return value;
}

} // namespace

// ---- Setting -------------------------------------------------------------------------

bool setData(File file, quelt_sdk::Input input, AttrData const& value)
{
    IInput* target = input.get();
    if (!target) {
        logError("Cannot set %s on null input (near file offset %llu).", value.valueToString().buf(), file.pos());
        return false;
    }
    AttrType const have = target->type();
    // The pairs a value may be set across are those of connections.
    if (have != AttrType::Null && have != value.tag && !connectionTypesMatch(value.tag, have)) {
        logError("Attempting to change %s from %s to %s.", target->path().buf(), attrTypeName(have),
                 attrTypeName(value.tag));
        return false;
    }
    auto* internal = dynamic_cast<impl::Input*>(target);
    if (!internal || !internal->set(value)) {
        logError("Failed to set data of type %s on %s (near file offset %llu).", attrTypeName(value.tag),
                 target->path().buf(), file.pos());
        return false;
    }
    return true;
}

// ---- Finding or creating inputs along a path -------------------------------------------

quelt_sdk::Input createInput(File file, quelt_sdk::Node node, AttrData const& value, Tokens& tokens)
{
    INode* owner = node.get();
    if (!owner || tokens.empty())
        return quelt_sdk::Input();
    ChildType const kind = childType(tokens, 0, value.tag);
    String const name = updateInputName(owner->id(), tokens[0].text);
    IInput* input = nullptr;
    if (owner->hasInputNamed(name, AttrType::Null))
        input = owner->inputNamed(name);
    else if (kind.type == AttrType::Array)
        input = owner->createArray(name, kind.element);
    else
        input = owner->createInput(name, kind.type);

    if (PathParser::isLastToken(tokens, 0))
        return setData(file, quelt_sdk::Input(input), value) ? quelt_sdk::Input(input) : quelt_sdk::Input();
    if (!input)
        return quelt_sdk::Input();
    return createInput(file, quelt_sdk::Input(input), value, tokens, 1);
}

quelt_sdk::Input createInput(File file, quelt_sdk::Input parent, AttrData const& value, Tokens const& tokens,
                             unsigned long long index)
{
    // One level per step, without recursion, so a path of many components
    // cannot run the stack out.
    IInput* current = parent.get();
    for (unsigned long long i = index; current && i < tokens.size(); ++i) {
        PathParser::Token const& token = tokens[i];
        ChildType const kind = childType(tokens, i, value.tag);

        if (current->type() == AttrType::Null) {
            AttrData const shape = isElement(token) ? containerValue(AttrType::Array, kind.type)
                                                    : containerValue(AttrType::Object, AttrType::Null);
            if (auto* internal = dynamic_cast<impl::Input*>(current))
                internal->set(shape);
        }
        bool const isArray = current->isArray(AttrType::Null);
        if (isArray && current->arrayType() != kind.type) {
            logError("Expected %s for %s, found %s.", attrTypeName(kind.type), current->path().buf(),
                     attrTypeName(current->arrayType()));
            return quelt_sdk::Input();
        }

        IInput* child = nullptr;
        // Elements are named after their index, so an element token reaches
        // its element by number, without a search by name ("[*]" never names
        // an existing one).
        bool const byName = !isArray || !isElement(token);
        if (byName) {
            String const name = updateInputName(current->name(), token.text);
            if (current->hasInputNamed(name, AttrType::Null))
                child = current->inputNamed(name);
            else if (!isArray)
                child = kind.type == AttrType::Array ? current->createArray(name, kind.element)
                                                     : current->createInput(name, kind.type);
        }
        if (!child && isArray)
            child = elementOf(current, token.index < 0 ? -1 : token.index);

        if (PathParser::isLastToken(tokens, i))
            return setData(file, quelt_sdk::Input(child), value) ? quelt_sdk::Input(child) : quelt_sdk::Input();
        current = child;
    }
    return quelt_sdk::Input();
}

// ---- The assign command ---------------------------------------------------------------

bool parseAssign(File file, interfaces::IScene* scene, ds::Vector<Reference>& references)
{
    QsxAssignBlock block;
    if (!block.read(file))
        return false;
    // A code past the table names no type: nothing can say how long its value
    // is, so the rest of the stream cannot be read in step.
    if (static_cast<std::uint32_t>(block.type) > attrTypeLast) {
        logError("Unrecognized QSX value type '%u' for '%s' near file offset %llu.",
                 static_cast<unsigned int>(block.type), block.path.buf(), file.pos());
        return false;
    }
    if (block.type == AttrType::Null || block.type == AttrType::Array || block.type == AttrType::Object)
        return true;

    Tokens tokens = PathParser::parsePath(block.path);
    String const nodeName = tokens.empty() ? String() : tokens.extract(0).text;
    INode* node = scene ? scene->findNode(nodeName) : nullptr;
    if (!node) {
        logError("Failed to find node '%s'.", nodeName.buf());
        return false;
    }

    ReadValue value(block.type);
    if (!readValue(file, value, block.path))
        return false;

    quelt_sdk::Input const input = createInput(file, quelt_sdk::Node(node), value.data, tokens);
    if (!input) {
        logError("Failed to find or create '%s' as %s (this likely means the type has been changed in the node "
                 "definition).",
                 block.path.buf(), attrTypeName(block.type));
        return true;
    }
    if (input.get()->type() == AttrType::Node)
        references.push_back(Reference{RefersTo<IInput>(input.get()), RefersTo<INode>(node), value.nodeName});
    return true;
}

} // namespace tq::quelt_sdk::impl
