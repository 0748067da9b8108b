// The input handle: identity, children, connection and metadata. Values,
// their reads and the defaults are in quelt_scene_input_values.cpp.

#include "quelt_sdk/handles/quelt_scene_input.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/handle_vectors.h"

// Declared by hand rather than through a header. C linkage leaves the return type and parameters
// out of the symbol name, so a definition with another signature would still link; keep the two in
// step by hand.
extern "C" TQ_API long long impl_inputInstanceCount();

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
Input::~Input() = default;

long long Input::instanceCount()
{
    return impl_inputInstanceCount();
}

// ---- Identity and structure ---------------------------------------------------------------

String Input::name() const
{
    // The pattern of most methods here: an empty handle has a null m_ptr and is answered on the
    // spot, a full one passes the call on. Input adds no fields of its own, so two handles on one
    // input see each other's changes.
    return m_ptr ? m_ptr->name() : String();
}

AttrType Input::type() const
{
    return m_ptr ? m_ptr->type() : AttrType::Null;
}

String Input::typeString() const
{
    return m_ptr ? m_ptr->typeString() : String("Null");
}

String Input::desc() const
{
    return m_ptr ? m_ptr->desc() : String();
}

String Input::path() const
{
    return m_ptr ? m_ptr->path() : String();
}

Node Input::node() const
{
    // Interface calls return plain pointers, and wrapping one makes the handle the host gets. A
    // null result therefore comes out as an empty handle, the same answer an empty Input gives.
    return m_ptr ? Node(m_ptr->node()) : Node();
}

unsigned long long Input::index() const
{
    if (!m_ptr) {
        // Asking a handle of nothing for its position is a host's mistake
        // worth seeing; an input without a parent logs its own message.
        logError("index() called on orphan Input, returning 0");
        // 0 is also the index of a first child, so the number alone does not show that the handle
        // was empty; a caller that needs to know tests the handle first.
        return 0;
    }
    return m_ptr->index();
}

Input Input::parent() const
{
    return m_ptr ? Input(m_ptr->parent()) : Input();
}

bool Input::isMeta() const
{
    return m_ptr && m_ptr->isMeta();
}

Input Input::meta(String name, AttrType type)
{
    // Not const, because asking may add an entry under the node's metadata.
    return m_ptr ? Input(m_ptr->meta(name, type)) : Input();
}

unsigned long long Input::hash(StringVector exclude) const
{
    // 0 has several causes: an empty handle here, or an excluded or underscore-prefixed name in
    // the input. It does not identify one input among others.
    return m_ptr ? m_ptr->hash(exclude) : 0;
}

AttrType Input::arrayType() const
{
    return m_ptr ? m_ptr->arrayType() : AttrType::Null;
}

DataType Input::bufferType() const
{
    return m_ptr ? m_ptr->bufferType() : DataType::Null;
}

// Defines one query per entry of the value kind lists: an entry with Kind K becomes Input::isK(),
// which calls isK() on the interface. Type goes unused but has to stay, since the lists pass two
// arguments. The header declares its queries from the same lists, so a kind added there also needs
// its method on IInput.
#define TQ_INPUT_HANDLE_IS(Kind, Type)     \
    bool Input::is##Kind() const           \
    {                                      \
        return m_ptr && m_ptr->is##Kind(); \
    }
TQ_SDK_PLAIN_VALUE_KINDS(TQ_INPUT_HANDLE_IS)
TQ_SDK_STRING_VALUE_KIND(TQ_INPUT_HANDLE_IS)
TQ_SDK_NODE_VALUE_KIND(TQ_INPUT_HANDLE_IS)
#undef TQ_INPUT_HANDLE_IS

bool Input::isBuffer(DataType elementType) const
{
    return m_ptr && m_ptr->isBuffer(elementType);
}

bool Input::isArray(AttrType elementType) const
{
    return m_ptr && m_ptr->isArray(elementType);
}

bool Input::isArrayElement(AttrType elementType) const
{
    return m_ptr && m_ptr->isArrayElement(elementType);
}

bool Input::isObject() const
{
    return m_ptr && m_ptr->isObject();
}

bool Input::isObjectArray() const
{
    return m_ptr && m_ptr->isObjectArray();
}

// ---- Children ----------------------------------------------------------------------------

Input Input::createInput(String name, AttrType type)
{
    return m_ptr ? Input(m_ptr->createInput(name, type)) : Input();
}

Input Input::createArray(String name, AttrType elementType)
{
    return m_ptr ? Input(m_ptr->createArray(name, elementType)) : Input();
}

Input Input::appendElement()
{
    return m_ptr ? Input(m_ptr->appendElement()) : Input();
}

bool Input::containsElement(Input element) const
{
    // The element is taken by value, so its handle holds a reference until the call returns. An
    // empty element arrives at the input as a null pointer.
    return m_ptr && m_ptr->containsElement(element.get());
}

bool Input::hasInput(String name, AttrType type) const
{
    // The overloads of the handle map to separately named interface methods, here hasInputNamed
    // for a name and hasInputAt for a position. Unlike input(name), this looks for a child without
    // making one.
    return m_ptr && m_ptr->hasInputNamed(name, type);
}

bool Input::hasInput(unsigned long long index, AttrType type) const
{
    return m_ptr && m_ptr->hasInputAt(index, type);
}

unsigned long long Input::inputCount() const
{
    return m_ptr ? m_ptr->inputCount() : 0;
}

// The const forms name a child just as the others do: the container, not
// the handle, decides that naming a missing child makes one.
Input Input::input(String name)
{
    return m_ptr ? Input(m_ptr->inputNamed(name)) : Input();
}

Input Input::input(String name) const
{
    // Constness covers the pointer in the handle, not the input behind it, which is why a const
    // handle can still add a child here.
    return m_ptr ? Input(m_ptr->inputNamed(name)) : Input();
}

Input Input::operator[](String name)
{
    return input(name);
}

Input Input::operator[](String name) const
{
    return input(name);
}

Input Input::input(unsigned long long index)
{
    return m_ptr ? Input(m_ptr->inputAt(index)) : Input();
}

Input Input::input(unsigned long long index) const
{
    return m_ptr ? Input(m_ptr->inputAt(index)) : Input();
}

Input Input::operator[](unsigned long long index)
{
    return input(index);
}

Input Input::operator[](unsigned long long index) const
{
    return input(index);
}

bool Input::removeInput(String name)
{
    return m_ptr && m_ptr->removeInputNamed(name);
}

bool Input::removeInput(unsigned long long index)
{
    return m_ptr && m_ptr->removeInputAt(index);
}

bool Input::removeLastInput()
{
    return m_ptr && m_ptr->removeLastInput();
}

bool Input::clearInputs()
{
    return m_ptr && m_ptr->clearInputs();
}

InputVector Input::inputs() const
{
    InputVector children;
    // The null test sits in the loop condition, so an empty handle leaves with an empty vector
    // before any call. With three children the count is read four times, for i = 0 to 3, and the
    // loop ends when 3 < 3 fails.
    for (unsigned long long i = 0; m_ptr && i < m_ptr->inputCount(); ++i)
        children.push_back(input(i));
    return children;
}

// ---- Connection -------------------------------------------------------------------------

bool Input::canConnect(Output output) const
{
    return m_ptr && m_ptr->canConnect(output.get());
}

bool Input::connect(Output output)
{
    return m_ptr && m_ptr->connect(output.get());
}

void Input::operator|=(Output output)
{
    // With no result to return, a refused connection shows only in the log or through connected();
    // use connect() where the outcome matters.
    if (m_ptr)
        m_ptr->connect(output.get());
}

void Input::disconnect()
{
    if (m_ptr)
        m_ptr->disconnect();
}

bool Input::connected() const
{
    return m_ptr && m_ptr->connected();
}

Output Input::output() const
{
    return m_ptr ? Output(m_ptr->output()) : Output();
}

bool Input::canDisableOutput() const
{
    return m_ptr && m_ptr->canDisableOutput();
}

bool Input::outputDisabled() const
{
    return m_ptr && m_ptr->outputDisabled();
}

bool Input::disableOutput(bool disable)
{
    return m_ptr && m_ptr->disableOutput(disable);
}

Output Input::disabledOutput() const
{
    return m_ptr ? Output(m_ptr->disabledOutput()) : Output();
}

bool Input::isDisabledOutputMeta() const
{
    return m_ptr && m_ptr->isDisabledOutputMeta();
}

Input Input::disabledInput() const
{
    return m_ptr ? Input(m_ptr->disabledInput()) : Input();
}

// ---- Metadata kept by the input ------------------------------------------------------------

bool Input::accepts(String typeName) const
{
    return m_ptr && m_ptr->acceptsType(typeName);
}

bool Input::accepts(Node node) const
{
    return m_ptr && m_ptr->acceptsNode(node.get());
}

StringVector Input::accepted() const
{
    return m_ptr ? m_ptr->accepted() : StringVector();
}

bool Input::setAccepted(StringVector typeNames)
{
    return m_ptr && m_ptr->setAccepted(typeNames);
}

String Input::label(String lang) const
{
    return m_ptr ? m_ptr->label(lang) : String();
}

bool Input::setLabel(String text, String lang)
{
    // Goes straight to the input instead of through infoOf(), so it also works while the input has
    // no metadata yet.
    return m_ptr && m_ptr->setLabel(text, lang);
}

String Input::help(String lang) const
{
    // This text stands in for an empty handle only; what a full input without help answers is its
    // own choice.
    return m_ptr ? m_ptr->help(lang) : String("(no help available)");
}

bool Input::setHelp(String text, String lang)
{
    return m_ptr && m_ptr->setHelp(text, lang);
}

// ---- Metadata: display settings and enum items -------------------------------------------
// The handle only reads and changes metadata the input already has: making
// it is the input's own business (labels, help, accepted types, defaults).

namespace {

// Folds two cases into one null: an empty handle and an input without metadata. Callers thus need
// a single test. The pointer is lent and no reference is taken, so use it within the calling
// method and do not store it.
interfaces::IAttrInfo* infoOf(interfaces::IInput* input)
{
    return input ? input->info() : nullptr;
}

} // namespace

unsigned long long Input::precision() const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    // The fallback is not stored anywhere. On an input without metadata setPrecision(5) answers
    // false and this still reads 3, so check the setter's result.
    return info ? info->precision() : 3;
}

bool Input::setPrecision(unsigned long long precision)
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info && info->setPrecision(precision);
}

double Input::step() const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? info->step() : 1.0;
}

bool Input::setStep(double step)
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info && info->setStep(step);
}

bool Input::realtime() const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? info->realtime() : true;
}

bool Input::setRealtime(bool realtime)
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info && info->setRealtime(realtime);
}

String Input::units() const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? info->units() : String();
}

bool Input::setUnits(String units)
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info && info->setUnits(units);
}

bool Input::isEnum() const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info && info->isEnum();
}

unsigned long long Input::enumItemCount() const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? info->enumItemCount() : 0;
}

EnumItem Input::enumItem(unsigned long long index) const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? EnumItem(info->enumItem(index)) : EnumItem();
}

// A plain int argument converts equally well to long long and to double, so findEnumItem(5) does
// not compile; write 5LL or 5.0. The choice also picks the interface search, by integer or by real
// value. The same holds for addEnumItem.
EnumItem Input::findEnumItem(long long value) const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? EnumItem(info->findEnumItemInt(value)) : EnumItem();
}

EnumItem Input::findEnumItem(double value) const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? EnumItem(info->findEnumItemReal(value)) : EnumItem();
}

EnumItem Input::findEnumItem(String value) const
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? EnumItem(info->findEnumItemString(value)) : EnumItem();
}

EnumItem Input::addEnumItem(long long value, String label, String help, String lang)
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    // An empty result can mean that the input has no metadata, which adding an item does not
    // create. Calling setLabel(), setHelp() or setAccepted() first gives it some.
    return info ? EnumItem(info->addEnumItemInt(value, label, help, lang)) : EnumItem();
}

EnumItem Input::addEnumItem(double value, String label, String help, String lang)
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? EnumItem(info->addEnumItemReal(value, label, help, lang)) : EnumItem();
}

EnumItem Input::addEnumItem(String value, String label, String help, String lang)
{
    interfaces::IAttrInfo* info = infoOf(m_ptr);
    return info ? EnumItem(info->addEnumItemString(value, label, help, lang)) : EnumItem();
}

EnumItemVector Input::enumItems() const
{
    EnumItemVector items;
    // No condition here, because the bound depends on metadata fetched inside the body; the break
    // below is the only way out.
    for (unsigned long long i = 0;; ++i) {
        // Metadata and count asked afresh each step, as inputs() does.
        interfaces::IAttrInfo* info = infoOf(m_ptr);
        // The null test must come first, as the count is read through the same pointer. With two
        // items, i = 0 and 1 are appended and i = 2 stops the loop.
        if (!info || i >= info->enumItemCount())
            break;
        items.push_back(EnumItem(info->enumItem(i)));
    }
    // If the metadata goes away during the walk, this holds the items gathered up to then.
    return items;
}

} // namespace tq::quelt_sdk
