// Children of Object and Array inputs: creation, look-up by name and index,
// removal, clearing, appending array elements, ad hoc (untyped) children and
// the reset of an input to its metadata defaults.

#include "quelt_sdk/model/input.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/attrkinds.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/interfaces/node.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace tq::quelt_sdk::impl {

// Keeps the children of an input in one ordered pointer block inside its value payload, where the
// block holds one reference to each child. Additions go through create or appendElement and meet
// in appendChild; removals by name, from the end or through clearInputs meet in removeInputAt.
// Both ends keep count, byteSize and the separate child count in step before the node's hooks hear
// of the change. Look-up by name can itself add an untyped child, so creation and look-up call
// each other. clearElems and zeroInput work on values and drop array elements without going
// through removeInputAt.
void* (*g_childRealloc)(void* block, std::size_t size) = &std::realloc;

namespace {

String elementName(unsigned long long index)
{
    return String::format("[%llu]", index);
}

void announceAdded(interfaces::INode* node, interfaces::IInput const* input)
{
    if (NodeHooks* hooks = nodeHooks(node))
        hooks->onInputAdded(input);
}

} // namespace

// On success the block takes over the caller's reference to the child. On failure the list is
// unchanged and the caller still has to release the child.
bool Input::appendChild(interfaces::IInput* child)
{
    AttrChildren& children = m_value.payload.children;
    // A full block is one whose count is a power of two (or zero).
    if (children.count == 0 || std::has_single_bit(children.count)) {
        // Growth happens at counts 0, 1, 2, 4, 8 and so on. At count 4 this asks for room for 5,
        // yet the appends at counts 5, 6 and 7 write without asking again, so childBlockBytes has
        // to cover 8 pointers here. Any other code that allocates this block must size it with the
        // same function.
        void* grown = g_childRealloc(children.items, childBlockBytes(children.count + 1));
        // A failed realloc leaves the old block valid, so items is overwritten only after this
        // test.
        if (!grown)
            return false;
        children.items = static_cast<interfaces::IInput**>(grown);
    }
    children.items[children.count] = child;
    children.count += 1;
    children.byteSize = children.count * sizeof(interfaces::IInput*);
    syncChildCount();
    return true;
}

// ---- Creation ---------------------------------------------------------------------------

interfaces::IInput* Input::create(String name, AttrType type, AttrType elementType)
{
    // The bracket exception lets appendElement pass "[0]", the name form of array elements.
    if (!name.isSimpleCID() && !name.startsWith(String("["))) {
        logError("Cannot create illegally-named Input '%s' at %s.", name.buf(), m_path.buf());
        return nullptr;
    }
    // Creating a name twice returns the first child instead of adding a second. Because the
    // look-up falls back to ignoring case, asking for "Color" when "color" exists returns "color".
    if (interfaces::IInput* existing = checkExisting(name, type, elementType, DataType::Null))
        return existing;
    auto* child = new Input(m_node, this, name, type, elementType);
    if (!appendChild(child)) {
        logError("failed to allocate space to store input '%s' on '%s'.", name.buf(), m_path.buf());
        // Nobody else knows the new input: it goes with its creation reference.
        child->decRef();
        return nullptr;
    }
    // An ad hoc child is announced when its first value gives it a type.
    if (type != AttrType::Null)
        announceAdded(m_node, child);
    return child;
}

// A type mismatch is only logged: the existing child is returned with its old type, so a caller
// that depends on the type must check it. Null means there is no such child and create may go on.
interfaces::IInput* Input::checkExisting(String name, AttrType type, AttrType elementType, DataType dataType)
{
    if (!hasInputNamed(name, AttrType::Null))
        return nullptr;
    // The name is already known to be present, so the ad hoc flag creates nothing for an Object or
    // Array.
    interfaces::IInput* child = inputNamedInternal(name, true);
    if (!child)
        return nullptr;
    if (type == AttrType::Buffer) {
        if (!child->isBuffer(dataType))
            logWarning("Cannot re-create %s input %s as %s[].", child->typeString().buf(), child->path().buf(),
                       dataTypeName(dataType));
    } else if (type == AttrType::Array) {
        if (!child->isArray(elementType))
            logWarning("Cannot re-create %s input %s as %s[].", child->typeString().buf(), child->path().buf(),
                       attrTypeName(elementType));
    } else if (child->type() != type) {
        logWarning("Cannot re-create %s input %s as %s.", child->typeString().buf(), child->path().buf(),
                   attrTypeName(type));
    }
    return child;
}

// An Array created this way has element type Null, which setArrayType can fill in later.
interfaces::IInput* Input::createInput(String name, AttrType type)
{
    if (m_value.tag == AttrType::Object)
        return create(name, type, AttrType::Null);
    logError("Cannot create %s '%s' in (non-object) %s '%s'.", attrTypeName(type), name.buf(),
             attrTypeName(m_value.tag), m_name.buf());
    return nullptr;
}

interfaces::IInput* Input::createArray(String name, AttrType elementType)
{
    if (m_value.tag == AttrType::Object)
        return create(name, AttrType::Array, elementType);
    logError("Cannot create array<%s> '%s' in (non-object) %s '%s'.", attrTypeName(elementType), name.buf(),
             attrTypeName(m_value.tag), m_name.buf());
    return nullptr;
}

// The element type can be set once: a second call returns false, as do a Null type and a value
// beyond the last known one.
bool Input::setArrayType(AttrType elementType)
{
    if (m_value.tag != AttrType::Array || m_value.payload.children.elementType != AttrType::Null ||
        elementType == AttrType::Null || static_cast<std::uint32_t>(elementType) > attrTypeLast)
        return false;
    m_value.payload.children.elementType = elementType;
    return true;
}

interfaces::IInput* Input::appendElement()
{
    if (m_value.tag != AttrType::Array) {
        logError("Cannot append to (non-array) %s '%s'.", attrTypeName(m_value.tag), m_name.buf());
        return nullptr;
    }
    AttrChildren const& children = m_value.payload.children;
    // With no first element to copy, the array's element type alone decides what is made. In an
    // array whose element type is still Null, this gives an untyped element.
    if (children.count == 0)
        return create(String("[0]"), children.elementType, AttrType::Null);

    // The new element copies the first one's structure (fields and metadata),
    // then starts from the defaults. Neither the copy nor the reset is news
    // to anyone: the element is announced once, when it is complete.
    NodeHooks* hooks = nodeHooks(m_node);
    // Remembers whether this call is the one that turns quiet mode on. If an outer caller has
    // already done so, the mode is left on for that caller at the end.
    bool const quietHere = hooks && !hooks->quiet();
    if (quietHere)
        hooks->setQuiet(true);
    Input* element = static_cast<Input*>(children.items[0])->clone(m_node, this);
    // Passing true keeps node references on the nodes they already name, with no search by name in
    // another scene.
    element->postClone(true);
    bool const stored = appendChild(element);
    if (stored) {
        // children refers to the live payload, so count already includes the new element. With one
        // element before the call, count is now 2 and the name becomes "[1]".
        element->m_name = elementName(children.count - 1);
        // The clone built its path while it still carried the first element's name, so the path is
        // rebuilt after the renaming.
        element->setPath();
        interfaces::INode* node = element->m_node;
        // Only the element itself is detached from its node during the reset. If it is an object,
        // its fields keep their node, so quiet mode has to stay on until the reset is over.
        element->m_node = nullptr;
        zeroInput(element);
        element->m_node = node;
    }
    if (quietHere)
        hooks->setQuiet(false);

    if (!stored) {
        logError("failed to allocate space to store input '%s' on '%s'.", element->m_name.buf(), m_path.buf());
        element->decRef();
        return nullptr;
    }
    syncChildCount();
    announceAdded(m_node, element);
    return element;
}

bool Input::containsElement(interfaces::IInput* element) const
{
    if (m_value.tag != AttrType::Array)
        return false;
    AttrChildren const& children = m_value.payload.children;
    for (std::uint64_t i = 0; i < children.count; ++i) {
        if (children.items[i] == element)
            return true;
    }
    return false;
}

// ---- Look-up -----------------------------------------------------------------------------

interfaces::IInput* Input::inputNamedInternal(String name, bool adHoc)
{
    switch (m_value.tag) {
    case AttrType::Object:
    case AttrType::Array: {
        AttrChildren const& children = m_value.payload.children;
        // The whole list is searched for an exact match first. With "color" before "Color", a
        // request for "Color" gets the second one, whatever the order.
        for (std::uint64_t i = 0; i < children.count; ++i) {
            if (children.items[i]->name() == name)
                return children.items[i];
        }
        for (std::uint64_t i = 0; i < children.count; ++i) {
            if (children.items[i]->name().compareNoCase(name) == 0)
                return children.items[i];
        }
        if (!adHoc)
            return nullptr;
        logInfo("Creating ad hoc input '%s'.", name.buf());
        // createInput accepts only an Object, so a missing name in an Array ends in a logged error
        // and null.
        return createInput(name, AttrType::Null);
    }
    case AttrType::Node: {
        // A node reference answers with the inputs of the node it refers to.
        interfaces::INode* node = nullptr;
        getNode(node, false, nullptr);
        if (!node)
            return nullptr;
        if (adHoc)
            return node->inputNamed(name);
        // Asking first keeps a look-up without ad hoc creation from passing an absent name to the
        // node's inputNamed.
        return node->hasInputNamed(name, AttrType::Null) ? node->inputNamed(name) : nullptr;
    }
    default:
        logError("Cannot retrieve '%s' from (non-array, non-object) %s '%s'.", name.buf(), attrTypeName(m_value.tag),
                 m_name.buf());
        return nullptr;
    }
}

bool Input::hasInputNamed(String name, AttrType type) const
{
    // Without ad hoc creation the look-up changes nothing.
    interfaces::IInput* child = const_cast<Input*>(this)->inputNamedInternal(name, false);
    return child && (type == AttrType::Null || child->type() == type);
}

interfaces::IInput* Input::inputAt(unsigned long long index) const
{
    // This is the value that 0 - 1 wraps to, such as the last index of an empty list. It yields
    // null without the error logged for other bad indices.
    if (index == ~0ull)
        return nullptr;
    switch (m_value.tag) {
    case AttrType::Object:
    case AttrType::Array: {
        AttrChildren const& children = m_value.payload.children;
        if (index < children.count)
            return children.items[index];
        logError("Index %s out of range for %s '%s' (count=%s).", String(index).buf(), attrTypeName(m_value.tag),
                 m_name.buf(), String(m_childCount).buf());
        return nullptr;
    }
    case AttrType::Node: {
        interfaces::INode* node = nullptr;
        getNode(node, false, nullptr);
        return node ? node->inputAt(index) : nullptr;
    }
    default:
        logError("Cannot retrieve index %s from (non-array, non-object) %s '%s'.", String(index).buf(),
                 attrTypeName(m_value.tag), m_name.buf());
        return nullptr;
    }
}

// Unlike the test by name on an Object or Array, an index out of range logs an error here, because
// the test runs through inputAt.
bool Input::hasInputAt(unsigned long long index, AttrType type) const
{
    interfaces::IInput* child = inputAt(index);
    return child && (type == AttrType::Null || child->type() == type);
}

// ---- Removal ----------------------------------------------------------------------------

bool Input::removeInputAt(unsigned long long index)
{
    if (!holdsChildren(m_value.tag)) {
        // A node reference lists the referenced node's inputs but holds none
        // of them; other types hold nothing.
        logError("Cannot remove index %s from (non-array, non-object) %s '%s'.", String(index).buf(),
                 attrTypeName(m_value.tag), m_name.buf());
        return false;
    }
    // A non-null result also proves that index is below count, so the subtraction in the move
    // below cannot wrap.
    interfaces::IInput* child = inputAt(index);
    if (!child)
        return false;

    AttrChildren& children = m_value.payload.children;
    // Closes the gap and keeps the order. Removing index 1 of 5 moves 5 - 1 - 1 = 3 pointers down
    // by one place.
    std::memmove(children.items + index, children.items + index + 1,
                 (children.count - index - 1) * sizeof(interfaces::IInput*));
    children.count -= 1;
    children.byteSize = children.count * sizeof(interfaces::IInput*);
    if (children.count == 0) {
        // The empty case is freed by hand and the pointer nulled, so that the next append, at
        // count 0, starts from a null block.
        std::free(children.items);
        children.items = nullptr;
    } else if (void* shrunk = std::realloc(children.items, childBlockBytes(children.count))) {
        children.items = static_cast<interfaces::IInput**>(shrunk);
    }
    syncChildCount();

    if (m_value.tag == AttrType::Array) {
        // Element names always equal their positions.
        for (std::uint64_t i = 0; i < children.count; ++i) {
            // After "[1]" is removed from three elements, the old "[2]" becomes "[1]", and its
            // path has to follow.
            auto* element = static_cast<Input*>(children.items[i]);
            element->m_name = elementName(i);
            element->setPath();
        }
    }
    // The node may keep the child (for undo) before our reference goes.
    if (NodeHooks* hooks = nodeHooks(m_node))
        hooks->onInputRemoved(child);
    child->decRef();
    return true;
}

bool Input::removeInputNamed(String name)
{
    if (!holdsChildren(m_value.tag)) {
        logError("Cannot remove '%s' from (non-array, non-object) %s '%s'.", name.buf(), attrTypeName(m_value.tag),
                 m_name.buf());
        return false;
    }
    // Uses the same two passes as the look-up, so the child removed is the one a look-up of this
    // name would return.
    AttrChildren const& children = m_value.payload.children;
    for (std::uint64_t i = 0; i < children.count; ++i) {
        if (children.items[i]->name() == name)
            return removeInputAt(i);
    }
    for (std::uint64_t i = 0; i < children.count; ++i) {
        if (children.items[i]->name().compareNoCase(name) == 0)
            return removeInputAt(i);
    }
    return false;
}

bool Input::removeLastInput()
{
    return m_childCount != 0 && removeInputAt(m_childCount - 1);
}

namespace {

// A field of the template element of an object array goes back to its
// metadata default; fields without metadata keep their values.
void resetTemplateField(interfaces::IInput* field)
{
    interfaces::IAttrInfo const* info = field->info();
    if (!info)
        return;
    switch (field->type()) {
#define TQ_RESET_FROM_INFO(Kind, Type) \
    case AttrType::Kind: {             \
        Type value;                    \
        info->value##Kind(value);      \
        field->set##Kind(value);       \
        break;                         \
    }
        TQ_SDK_PLAIN_VALUE_KINDS(TQ_RESET_FROM_INFO)
#undef TQ_RESET_FROM_INFO
    case AttrType::String: {
        String text;
        // Strings stand apart from the plain kinds because their setter takes a character pointer;
        // text stays alive until that call returns.
        info->valueString(text);
        field->setCstring(text.buf());
        break;
    }
    case AttrType::Node: field->setNode(nullptr); break;
    case AttrType::Buffer: field->setBuffer(BufRef()); break;
    case AttrType::Array:
    // A nested array of objects follows clearInputs' own rule and keeps its first element as a
    // template too.
    case AttrType::Object: field->clearInputs(); break;
    default: break;
    }
}

} // namespace

bool Input::clearInputs()
{
    if (!holdsChildren(m_value.tag)) {
        logError("Cannot clear (non-array, non-object) %s '%s'.", attrTypeName(m_value.tag), m_name.buf());
        return false;
    }
    AttrChildren const& children = m_value.payload.children;
    if (isArray(AttrType::Object)) {
        // The first element stays as the template of the elements to come.
        while (children.count > 1) {
            // Removing from the end means no pointers have to be moved. The break matters because
            // a failed removal would leave count unchanged and the loop would never end.
            if (!removeInputAt(children.count - 1))
                break;
        }
        if (children.count == 1) {
            interfaces::IInput* element = children.items[0];
            for (unsigned long long i = 0; i < element->inputCount(); ++i)
                resetTemplateField(element->inputAt(i));
        }
        return true;
    }
    while (children.count > 0) {
        if (!removeInputAt(children.count - 1))
            break;
    }
    return true;
}

// Empties buffers and arrays without telling the hooks of the removed elements. An array keeps its
// element type, so it can be appended to again. An object keeps its fields, and only the buffers
// and arrays below it are emptied; plain values stay as they are.
void Input::clearElems()
{
    switch (m_value.tag) {
    case AttrType::Buffer: {
        AttrBuffer& buffer = m_value.payload.buffer;
        std::free(buffer.data);
        buffer.data = nullptr;
        buffer.count = 0;
        buffer.byteSize = 0;
        buffer.offset = 0;
        break;
    }
    case AttrType::Array: {
        AttrChildren& children = m_value.payload.children;
        for (std::uint64_t i = 0; i < children.count; ++i)
            children.items[i]->decRef();
        std::free(children.items);
        children.items = nullptr;
        children.count = 0;
        children.byteSize = 0;
        break;
    }
    case AttrType::Object: {
        AttrChildren const& children = m_value.payload.children;
        for (std::uint64_t i = 0; i < children.count; ++i)
            static_cast<Input*>(children.items[i])->clearElems();
        break;
    }
    default: break;
    }
    syncChildCount();
}

// ---- Reset to defaults -------------------------------------------------------------------

void zeroInput(interfaces::IInput* input)
{
    if (!input)
        return;
    input->disconnect();
    switch (input->type()) {
#define TQ_ZERO_FROM_DEFAULT(Kind, Type) \
    case AttrType::Kind: {               \
        Type value;                      \
        input->defaultVal##Kind(value);  \
        input->set##Kind(value);         \
        break;                           \
    }
        TQ_SDK_VALUE_KINDS(TQ_ZERO_FROM_DEFAULT)
#undef TQ_ZERO_FROM_DEFAULT
    case AttrType::Array: static_cast<Input*>(input)->clearElems(); break;
    case AttrType::Object:
        // The object keeps its fields, and each is reset in turn, down through nested objects.
        for (unsigned long long i = 0; i < input->inputCount(); ++i)
            zeroInput(input->inputAt(i));
        break;
    default: break;
    }
}

} // namespace tq::quelt_sdk::impl
