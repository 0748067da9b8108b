// The node handle: identity, type and state, names and labels, inputs,
// outputs and file paths.

#include "quelt_sdk/handles/quelt_scene_node.h"

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

// The node family's counter, reached by its C name: the handle layer sees no
// implementation header.
extern "C" TQ_API long long impl_nodeInstanceCount();

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
Node::~Node() = default;

// Static, so it never touches m_ptr: the number comes from a process-wide counter and can be asked
// without having a node.
long long Node::instanceCount()
{
    return impl_nodeInstanceCount();
}

// ---- Identity, type and state -------------------------------------------------------------

String Node::id() const
{
    return m_ptr ? m_ptr->id() : String();
}

String Node::name() const
{
    return m_ptr ? m_ptr->name() : String();
}

String Node::type() const
{
    return m_ptr ? m_ptr->type() : String();
}

String Node::typeDesc() const
{
    return m_ptr ? m_ptr->typeDesc() : String();
}

StringVector Node::bases() const
{
    return m_ptr ? m_ptr->bases() : StringVector();
}

bool Node::isTypeOf(String type) const
{
    return m_ptr && m_ptr->isTypeOf(type);
}

// One matching type is enough. The list form goes to its own interface method, isTypeOfAny,
// instead of looping over the single-type test here.
bool Node::isTypeOf(StringVector types) const
{
    return m_ptr && m_ptr->isTypeOfAny(types);
}

bool Node::isAbstract() const
{
    return m_ptr && m_ptr->isAbstract();
}

bool Node::isInternal() const
{
    return m_ptr && m_ptr->isInternal();
}

// This handle is not moved to the new node: m_ptr still refers to the old one afterwards, so
// callers must go on with the returned handle.
Node Node::convertTo(String type)
{
    return m_ptr ? Node(m_ptr->convertTo(type)) : Node();
}

// An empty handle answers 0 too, so 0 alone does not tell a missing node from one whose type is
// excluded.
unsigned long long Node::hash(StringVector exclude) const
{
    return m_ptr ? m_ptr->hash(exclude) : 0ull;
}

// False also covers the empty handle, so it does not prove that a node exists and is up to date.
bool Node::dirty(bool dependencies) const
{
    return m_ptr && m_ptr->dirty(dependencies);
}

// With no result to return, a call on an empty handle does nothing and the caller is not told.
void Node::setDirty(bool dirty)
{
    if (m_ptr)
        m_ptr->setDirty(dirty);
}

// The empty answer is built from an explicit nullptr, not with the default constructor as for the
// other handles here. Check what Scene() makes before replacing it.
Scene Node::scene(bool local) const
{
    return m_ptr ? Scene(m_ptr->scene(local)) : Scene(nullptr);
}

Input Node::meta() const
{
    return m_ptr ? Input(m_ptr->meta()) : Input();
}

// The node does not own the observer, so whoever subscribes it must keep it alive until it is
// unsubscribed.
bool Node::subscribe(NodeObserver* observer)
{
    return m_ptr && m_ptr->subscribe(observer);
}

bool Node::unsubscribe(NodeObserver* observer)
{
    return m_ptr && m_ptr->unsubscribe(observer);
}

bool Node::unsubscribeAll()
{
    return m_ptr && m_ptr->unsubscribeAll();
}

// ---- Display name, label, help and layout ---------------------------------------------------

String Node::displayName() const
{
    return m_ptr ? m_ptr->displayName() : String();
}

bool Node::setDisplayName(String name)
{
    return m_ptr && m_ptr->setDisplayName(name);
}

String Node::label(String lang) const
{
    return m_ptr ? m_ptr->label(lang) : String();
}

String Node::help(String lang) const
{
    return m_ptr ? m_ptr->help(lang) : String();
}

// Gives the root item only; its children are reached from there through Layout::layout() or
// Layout::layouts().
Layout Node::layout() const
{
    return m_ptr ? Layout(m_ptr->layout()) : Layout();
}

// ---- Inputs -----------------------------------------------------------------------------------

unsigned long long Node::inputCount() const
{
    return m_ptr ? m_ptr->inputCount() : 0ull;
}

// Ask this before input() when a missing input must not be added to the node.
bool Node::hasInput(String name, AttrType type) const
{
    return m_ptr && m_ptr->hasInputNamed(name, type);
}

bool Node::hasInput(unsigned long long index, AttrType type) const
{
    return m_ptr && m_ptr->hasInputAt(index, type);
}

// The const forms make the missing input too: the handle is const, the node
// it refers to is not.
Input Node::input(String name)
{
    return m_ptr ? Input(m_ptr->inputNamed(name)) : Input();
}

Input Node::input(String name) const
{
    return m_ptr ? Input(m_ptr->inputNamed(name)) : Input();
}

Input Node::input(unsigned long long index)
{
    return m_ptr ? Input(m_ptr->inputAt(index)) : Input();
}

Input Node::input(unsigned long long index) const
{
    return m_ptr ? Input(m_ptr->inputAt(index)) : Input();
}

// Goes through input() and so shares its side effect: merely reading node["x"] adds an input when
// the node has none of that name.
Input Node::operator[](String name)
{
    return input(name);
}

Input Node::operator[](String name) const
{
    return input(name);
}

Input Node::operator[](unsigned long long index)
{
    return input(index);
}

Input Node::operator[](unsigned long long index) const
{
    return input(index);
}

// The lookup for code that only wants to know whether an input is there, since it leaves the
// node's list as it was.
Input Node::findInput(String nameOrPath) const
{
    return m_ptr ? Input(m_ptr->findInput(nameOrPath)) : Input();
}

Input Node::parseInputPath(String path)
{
    return m_ptr ? Input(m_ptr->parseInputPath(path)) : Input();
}

Input Node::createInput(String name, AttrType type)
{
    return m_ptr ? Input(m_ptr->createInput(name, type)) : Input();
}

Input Node::createArray(String name, AttrType elementType)
{
    return m_ptr ? Input(m_ptr->createArray(name, elementType)) : Input();
}

bool Node::removeInput(String name)
{
    return m_ptr && m_ptr->removeInputNamed(name);
}

bool Node::removeInput(unsigned long long index)
{
    return m_ptr && m_ptr->removeInputAt(index);
}

bool Node::removeLastInput()
{
    return m_ptr && m_ptr->removeLastInput();
}

bool Node::clearInputs()
{
    return m_ptr && m_ptr->clearInputs();
}

// The count is asked again before every element, so a node whose list
// shrinks meanwhile (an observer removing inputs) ends the walk early
// instead of being read past its end.
InputVector Node::inputs() const
{
    InputVector result;
    // Example: a node has four inputs and two are removed just after element 1 is read. The next
    // test is 2 < 2, so the walk ends with two handles. Inputs appended meanwhile are picked up,
    // because the new count is seen.
    for (unsigned long long i = 0; m_ptr && i < m_ptr->inputCount(); ++i)
        result.push_back(Input(m_ptr->inputAt(i)));
    // The vector is a snapshot: inputs added to the node or removed from it later do not change
    // it.
    return result;
}

// ---- Outputs ----------------------------------------------------------------------------------

unsigned long long Node::outputCount() const
{
    return m_ptr ? m_ptr->outputCount() : 0ull;
}

bool Node::hasOutput(String name, AttrType type) const
{
    return m_ptr && m_ptr->hasOutputNamed(name, type);
}

bool Node::hasOutput(unsigned long long index, AttrType type) const
{
    return m_ptr && m_ptr->hasOutputAt(index, type);
}

// Outputs have only this const form, and no operator[] as inputs do.
Output Node::output(String name) const
{
    return m_ptr ? Output(m_ptr->outputNamed(name)) : Output();
}

Output Node::output(unsigned long long index) const
{
    return m_ptr ? Output(m_ptr->outputAt(index)) : Output();
}

Output Node::findOutput(String nameOrPath) const
{
    return m_ptr ? Output(m_ptr->findOutput(nameOrPath)) : Output();
}

Output Node::createOutput(String name, AttrType type)
{
    return m_ptr ? Output(m_ptr->createOutput(name, type)) : Output();
}

bool Node::removeOutput(String name)
{
    return m_ptr && m_ptr->removeOutputNamed(name);
}

bool Node::removeOutput(unsigned long long index)
{
    return m_ptr && m_ptr->removeOutputAt(index);
}

bool Node::removeLastOutput()
{
    return m_ptr && m_ptr->removeLastOutput();
}

bool Node::clearOutputs()
{
    return m_ptr && m_ptr->clearOutputs();
}

// Walks as inputs() does. Reading the count once before the loop would let the index run past the
// end if the list shrank during the walk.
OutputVector Node::outputs() const
{
    OutputVector result;
    for (unsigned long long i = 0; m_ptr && i < m_ptr->outputCount(); ++i)
        result.push_back(Output(m_ptr->outputAt(i)));
    return result;
}

// ---- File-path nodes ------------------------------------------------------------------------

bool Node::isPath() const
{
    return m_ptr && m_ptr->isPath();
}

// Empty text is also the answer of an empty handle; isPath() tells whether there is a file-path
// node to ask.
String Node::asPath() const
{
    return m_ptr ? m_ptr->asPath() : String();
}

bool Node::setPath(String path)
{
    return m_ptr && m_ptr->setPath(path);
}

// The parts are handed over separately and are not joined here. All three are plain String values,
// so swapped arguments still compile: keep the order directory, file, extension.
bool Node::setPath(String dir, String file, String ext)
{
    return m_ptr && m_ptr->setPathByParts(dir, file, ext);
}

} // namespace tq::quelt_sdk
