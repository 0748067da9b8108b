/*
 * Builds and destroys the input record and answers questions about it: path, type, position, hash,
 * meta inputs, labels and acceptance rules. The path is stored text built from the parent's path
 * or the node's id, so setPath must run again when either changes. Metadata is a separate counted
 * object that the text and acceptance setters create when it is absent, while the getters manage
 * without it. Array elements with no acceptance rules pass those questions on to their array.
 */
#include "quelt_sdk/model/input.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::quelt_sdk::impl {

std::atomic<std::int32_t> Input::s_instanceCount{0};

// ---- Construction and destruction ----------------------------------------------------

Input::Input(interfaces::INode* node, interfaces::IInput* parent, String name, AttrType type, AttrType elementType)
    : m_name(name), m_node(node), m_parent(parent)
{
    // The tag has to be set before the calls below: setPath, syncChildCount and initDefault all
    // branch on it.
    m_value.tag = type;
    m_isTexform = node && node->isTypeOf(String("texform"));
    m_isUvCoord = name == "uvCoord";
    if (type == AttrType::Array)
        m_value.payload.children.elementType = elementType;
    m_refCount.store(1, std::memory_order_seq_cst);
    setPath();
    syncChildCount();
    initDefault();
    s_instanceCount.fetch_add(1, std::memory_order_seq_cst);
}

Input::Input(Blank)
{
    m_refCount.store(1, std::memory_order_seq_cst);
    s_instanceCount.fetch_add(1, std::memory_order_seq_cst);
}

// Frees the value and gives back the one counted member, the metadata. The node and parent are
// plain pointers and are only cleared. linkInput takes a reference for the output's list, so with
// balanced counts a linked input does not get here.
Input::~Input()
{
    m_node = nullptr;
    m_parent = nullptr;
    m_value.free();
    if (m_info)
        m_info->decRef();
    m_info = nullptr;
    s_instanceCount.fetch_sub(1, std::memory_order_seq_cst);
}

// inputCount() answers from this field and not from the value, so the two must be brought together
// again whenever the tag or the child list changes.
void Input::syncChildCount()
{
    bool const holds = m_value.tag == AttrType::Object || m_value.tag == AttrType::Array;
    m_childCount = holds ? m_value.payload.children.count : 0;
}

void Input::setPath()
{
    // Every input of every node made is named here: the marker is made once.
    static String const s_metaMark("._meta");
    // For a node with id "n1", input "size" becomes "n1.size" and its element "[0]" becomes
    // "n1.size[0]". With neither parent nor node the prefix is empty and the path starts with the
    // dot.
    String const prefix = m_parent ? m_parent->path() : m_node ? m_node->id() : String();
    // Elements are named "[n]", so they follow their array without a dot.
    bool const inArray = m_parent && m_parent->isArray(AttrType::Null);
    m_path = inArray ? prefix + m_name : prefix + '.' + m_name;
    // The whole path is searched, so inputs at any depth below a "_meta" object are flagged too.
    m_isMeta = m_path.contains(s_metaMark, true);
    if (m_value.tag == AttrType::Object || m_value.tag == AttrType::Array) {
        // Children come last because each reads this input's finished path through path().
        AttrChildren const& children = m_value.payload.children;
        for (std::uint64_t i = 0; i < children.count; ++i)
            static_cast<Input*>(children.items[i])->setPath();
    }
}

void Input::initDefault()
{
    switch (m_value.tag) {
#define TQ_INPUT_INIT_DEFAULT(Kind, Type) \
    case AttrType::Kind: {                \
        Type current;                     \
        m_value.get(current);             \
        setDefaultVal##Kind(current);     \
        break;                            \
    }
        // Gives one case per plain kind: the value is read in its own type and stored through the
        // matching setter. Object, Array and Buffer inputs reach the default case and get no
        // default here.
        TQ_SDK_PLAIN_VALUE_KINDS(TQ_INPUT_INIT_DEFAULT)
#undef TQ_INPUT_INIT_DEFAULT
    // Metadata of the Node type, which holds no default node.
    case AttrType::Node: setDefaultValNode(m_value.payload.node); break;
    default: break;
    }
}

// ---- Queries ----------------------------------------------------------------------------

String Input::typeString() const
{
    // This names the element type of the default buffer, whereas bufferType() and isBuffer() go by
    // the stored buffer, so the answers can differ.
    if (m_value.tag == AttrType::Buffer) {
        BufRef defaultBuffer;
        defaultValBuffer(defaultBuffer);
        return String(dataTypeName(defaultBuffer.type)) + "[]";
    }
    if (m_value.tag == AttrType::Array)
        return String(attrTypeName(m_value.payload.children.elementType)) + "[]";
    return String(attrTypeName(m_value.tag));
}

bool Input::isBuffer(DataType elementType) const
{
    // Null asks for a buffer of any element type; isArray reads its argument the same way.
    return m_value.tag == AttrType::Buffer &&
           (elementType == DataType::Null || elementType == m_value.payload.buffer.type);
}

bool Input::isArray(AttrType elementType) const
{
    return m_value.tag == AttrType::Array &&
           (elementType == AttrType::Null || elementType == m_value.payload.children.elementType);
}

bool Input::isArrayElement(AttrType elementType) const
{
    return m_parent && m_parent->isArray(elementType);
}

AttrType Input::arrayType() const
{
    return m_value.tag == AttrType::Array ? m_value.payload.children.elementType : AttrType::Null;
}

DataType Input::bufferType() const
{
    return m_value.tag == AttrType::Buffer ? m_value.payload.buffer.type : DataType::Null;
}

// Searches the parent, or the node when there is no parent, for this very object, so the cost
// grows with the position. An orphan also gives 0, so that answer alone does not prove that the
// input is the first one.
unsigned long long Input::index() const
{
    interfaces::IInputContainer const* container = m_parent ? static_cast<interfaces::IInputContainer const*>(m_parent)
                                                   : m_node ? static_cast<interfaces::IInputContainer const*>(m_node)
                                                            : nullptr;
    if (container) {
        unsigned long long const count = container->inputCount();
        for (unsigned long long i = 0; i < count; ++i) {
            if (container->inputAt(i) == static_cast<interfaces::IInput const*>(this))
                return i;
        }
    }
    logError("Input::index() called on orphan input '%s', returning 0.", m_path.buf());
    return 0;
}

unsigned long long Input::hash(StringVector exclude) const
{
    // A result of 0 means that the input takes no part in the hash.
    if (m_isMeta || exclude.contains(m_name, true) || m_name.startsWith(String("_")))
        return 0;
    // A material's preview settings do not change what it renders.
    if (m_parent && m_parent->name() == "preview" && m_node && m_node->isTypeOf(String("material")))
        return 0;
    unsigned long long h = m_name.hash();
    // A part that hashes to 0 is left out, not mixed in. The stored value counts even while an
    // output is connected, so changing it changes the hash of a connected input.
    if (unsigned long long const x = m_value.hash(exclude))
        h = hashCombine(h, x);
    if (m_output) {
        if (unsigned long long const x = m_output->hash(exclude))
            h = hashCombine(h, x);
    }
    return h;
}

// ---- Meta inputs -----------------------------------------------------------------------

namespace {
// The entry of an input below the node's "_meta" object: its path without
// the node part, as an identifier.
String metaEntryName(String const& path)
{
    // meta and metaNoCreate must both take the name from here, or one would not find the entry
    // that the other made.
    return path.fromFirst('.').toSimpleCID(String("unnamed"));
}
} // namespace

interfaces::IInput* Input::meta(String name, AttrType type)
{
    if (!m_node)
        return nullptr;
    interfaces::IInput* root = m_node->meta();
    if (!root)
        return nullptr;
    interfaces::IInput* entry = root->createInput(metaEntryName(m_path), AttrType::Object);
    if (!entry)
        return nullptr;
    // Without a type or a name the caller gets the entry object that groups all meta inputs of
    // this input.
    if (type != AttrType::Null && !name.isEmpty())
        return entry->createInput(name, type);
    return entry;
}

// Each lookup is preceded by hasInputNamed because inputNamed on an Object input adds an untyped
// child when the name is missing, which a const query must not do. The type only selects between
// the named child and the entry itself; a child of another type is still returned.
interfaces::IInput* Input::metaNoCreate(String name, AttrType type) const
{
    if (!m_node || !m_node->hasInputNamed(String("_meta"), AttrType::Object))
        return nullptr;
    interfaces::IInput* root = m_node->inputNamed(String("_meta"));
    String const entryName = metaEntryName(m_path);
    if (!root || !root->hasInputNamed(entryName, AttrType::Object))
        return nullptr;
    interfaces::IInput* entry = root->inputNamed(entryName);
    if (!entry)
        return nullptr;
    if (type != AttrType::Null && !name.isEmpty())
        return entry->hasInputNamed(name, AttrType::Null) ? entry->inputNamed(name) : nullptr;
    return entry;
}

// ---- Metadata forwarding ----------------------------------------------------------------

bool Input::setInfo(interfaces::IAttrInfo* info)
{
    // The new reference first: info may be the object we already hold.
    if (info)
        info->incRef();
    if (m_info)
        m_info->decRef();
    m_info = info;
    return true;
}

interfaces::IAttrInfo* Input::ensureInfo(AttrType kind)
{
    if (!m_info) {
        // The setters for labels, help and accepted types pass the tag itself as `kind`, so
        // through them an untyped input gets metadata of type Null.
        AttrType const type = m_value.tag == AttrType::Null ? kind : m_value.tag;
        m_info = new AttrInfo(type);
        // This reference is the one that setInfo or the destructor gives back.
        m_info->incRef();
    }
    return m_info;
}

namespace {
// An element without acceptance rules of its own follows its array.
bool asksArray(Input const& input)
{
    if (!input.m_parent || !input.m_parent->isArray(AttrType::Null))
        return false;
    // Only the accepted list decides: an element whose metadata holds just a help text still
    // follows its array.
    return !input.m_info || input.m_info->accepted().empty();
}
} // namespace

bool Input::acceptsType(String typeName) const
{
    // The array makes the same test on itself, so in nested arrays the question climbs until a
    // level has rules or is no element. Without metadata there, the answer is false.
    if (asksArray(*this))
        return m_parent->acceptsType(typeName);
    return m_info && m_info->acceptsType(typeName);
}

bool Input::acceptsNode(interfaces::INode* node) const
{
    if (asksArray(*this))
        return m_parent->acceptsNode(node);
    return m_info && m_info->acceptsNode(node);
}

StringVector Input::accepted() const
{
    if (asksArray(*this))
        return m_parent->accepted();
    return m_info ? m_info->accepted() : StringVector();
}

bool Input::setAccepted(StringVector typeNames)
{
    return ensureInfo(m_value.tag)->setAccepted(typeNames);
}

String Input::label(String lang) const
{
    // Elements show their plain name, such as "[2]", even when their metadata has a label. Title
    // case is used only when metadata exists but yields no text.
    if (isArrayElement(AttrType::Null) || !m_info)
        return m_name;
    String const text = m_info->label(lang);
    return text.isEmpty() ? m_name.titleCased(true) : text;
}

bool Input::setLabel(String text, String lang)
{
    return ensureInfo(m_value.tag)->setLabel(text, lang);
}

String Input::help(String lang) const
{
    return m_info ? m_info->help(lang) : String();
}

bool Input::setHelp(String text, String lang)
{
    return ensureInfo(m_value.tag)->setHelp(text, lang);
}

} // namespace tq::quelt_sdk::impl

// The count is a snapshot: other threads may create or destroy inputs before the caller uses it.
extern "C" long long impl_inputInstanceCount()
{
    return tq::quelt_sdk::impl::Input::s_instanceCount.load(std::memory_order_seq_cst);
}
