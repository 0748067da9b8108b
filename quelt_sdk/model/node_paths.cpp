// The node's look-ups of attribute paths ("node.a.b[2].c"). The find
// operations compare whole path texts and never change the node; the parse
// operations walk the path step by step and append missing array elements on
// the way (never a missing named input).

#include "quelt_sdk/model/node.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/attrpath.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::IOutput;

namespace {

// Depth first below one input: the input itself, then the children of an
// array or object, in order.
IInput* searchInput(IInput* input, String const& path)
{
    if (!input)
        return nullptr;
    if (input->path().compareNoCase(path) == 0)
        return input;
    if (input->isArray(AttrType::Null) || input->isObject()) {
        for (unsigned long long i = 0, n = input->inputCount(); i < n; ++i) {
            if (IInput* found = searchInput(input->inputAt(i), path))
                return found;
        }
    }
    return nullptr;
}

// The path with the node's name and "." in front, unless it already begins
// with them in any letter case.
String withNodeName(String const& name, String const& path)
{
    String const head = name + ".";
    return path.startsWith(head, true) ? path : head + path;
}

} // namespace

IInput* elementOf(IInput* array, long long index)
{
    unsigned long long const count = array->inputCount();
    unsigned long long const wanted = index < 0 ? count : static_cast<unsigned long long>(index);
    if (wanted >= count && wanted >= maxPathArrayElements) {
        logError("Element %llu of array '%s' is beyond the %llu elements a path may create.", wanted,
                 array->path().buf(), static_cast<unsigned long long>(maxPathArrayElements));
        return nullptr;
    }
    while (array->inputCount() <= wanted) {
        unsigned long long const before = array->inputCount();
        if (!array->appendElement())
            return nullptr; // the array has reported why
        if (array->inputCount() <= before) {
            logError("Array '%s' did not grow when an element was appended.", array->path().buf());
            return nullptr;
        }
    }
    return array->inputAt(wanted);
}

IInput* Node::findInput(String nameOrPath) const
{
    String const path = withNodeName(m_name, nameOrPath);
    for (IInput* input : m_inputs) {
        if (IInput* found = searchInput(input, path))
            return found;
    }
    return nullptr;
}

IOutput* Node::findOutput(String nameOrPath) const
{
    String const path = withNodeName(m_name, nameOrPath);
    for (IOutput* output : m_outputs) {
        if (output && output->path() == path)
            return output;
    }
    return nullptr;
}

IInput* Node::parseInputPath(String path)
{
    if (path.isEmpty())
        return nullptr;

    // A path written against the node's type or a base type ("mesh.points")
    // means this node. Only the leading name is replaced: the same text may
    // recur as an input name further on.
    String const first = path.toFirst('.', false);
    if (!first.isEmpty() && (first == type() || bases().contains(first, true)))
        path = m_name + "." + path.substring(first.len() + 1);

    return parseInputPath(PathParser::parsePath(withNodeName(m_name, path)));
}

IInput* Node::parseInputPath(ds::Vector<PathParser::Token> const& tokens)
{
    if (tokens.empty())
        return nullptr;

    unsigned long long i = tokens[0].text.compareNoCase(m_name) == 0 ? 1 : 0;
    IInput* current = nullptr;
    for (; i < tokens.size(); ++i) {
        PathParser::Token const& token = tokens[i];
        if (!current) {
            // The first step names a top-level input; its index is not read.
            if (!hasInputNamed(token.text, AttrType::Null))
                return nullptr;
            current = inputNamed(token.text);
        } else if (token.index == PathParser::NoIndex) {
            if (!current->hasInputNamed(token.text, AttrType::Null))
                return nullptr;
            current = current->inputNamed(token.text);
        } else {
            // "[*]" and an unreadable number (already reported by the parser)
            // both stand for a new element at the end.
            if (!current->isArray(AttrType::Null))
                return nullptr;
            current = elementOf(current, token.index);
        }
        if (!current)
            return nullptr;
    }
    return current;
}

} // namespace tq::quelt_sdk::impl
