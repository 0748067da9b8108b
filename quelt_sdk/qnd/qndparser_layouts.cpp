// Layouts: the "layout" array of a node-type entry becomes the tree of items
// in which an editor shows the type's inputs (separators, inputs, headers and
// object groups), including headers and object groups borrowed from the
// layout of a base type in the same document.
//
// A failure inside a group is reported at every enclosing level, so one fault
// logs one line per level; the items appended before it stay.

#include "quelt_sdk/qnd/qndparser.h"

#include "quelt_sdk/model/layout.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"

#include <nlohmann/json.hpp>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::IInputContainer;
using Labels = LabelMap;
using json = nlohmann::json;

namespace {

// Documents come from node libraries written by others: nesting beyond this
// is refused instead of running the stack out.
constexpr int kMaxLayoutDepth = 64;

// Counts the nesting of one reading on this thread.
class DepthGuard {
public:
    DepthGuard() { ++s_depth; }
    ~DepthGuard() { --s_depth; }
    DepthGuard(DepthGuard const&) = delete;
    DepthGuard& operator=(DepthGuard const&) = delete;
    bool tooDeep() const { return s_depth > kMaxLayoutDepth; }

private:
    static thread_local int s_depth;
};

thread_local int DepthGuard::s_depth = 0;

// The member, or null when it is absent.
json memberOf(json const& item, char const* key)
{
    if (!item.is_object())
        return json();
    auto const it = item.find(key);
    return it != item.end() ? *it : json();
}

// The "layout" of the document's entry for a base type, or null: a base the
// document does not define counts as a base without a layout.
json baseLayout(json const& document, String const& base)
{
    if (!document.is_object())
        return json();
    auto const it = document.find(base.buf());
    return it != document.end() ? memberOf(*it, "layout") : json();
}

// A direct child of the container of that name (any type, any letter case);
// never creates one.
IInput* childNamed(IInputContainer* context, String const& name)
{
    return context->hasInputNamed(name, AttrType::Null) ? context->inputNamed(name) : nullptr;
}

// The container whose members an object group lays out: the object input, or
// the first element of an array of objects (null when it has none).
IInput* groupContext(IInput* input)
{
    if (!input->isObjectArray())
        return input;
    return input->inputCount() > 0 ? input->inputAt(0) : nullptr;
}

bool inputItem(interfaces::INode* type, IInputContainer* context, String const& location, Layout* parent,
               String const& text)
{
    if (text.startsWith("-", false)) {
        parent->addSeparator();
        return true;
    }
    // Direct children first; anything else by an input path from the type.
    IInput* input = childNamed(context, text);
    if (!input && type)
        input = type->parseInputPath(text);
    if (!input) {
        QndParser::error("could not find attribute '%s' for layout in '%s'", text.buf(), location.buf());
        return false;
    }
    if (!parent->addInput(input)) {
        QndParser::error("failed to add input '%s' in '%s'", text.buf(), location.buf());
        return false;
    }
    return true;
}

bool objectItem(interfaces::INode* type, IInputContainer* context, String const& location, Layout* parent,
                json const& item, bool expand, json layout, json const& document, StringVector const& bases)
{
    json const object = memberOf(item, "object");
    if (!object.is_string()) {
        QndParser::error("expected string at '%s', found %s", location.buf(), QndParser::kindName(object));
        return false;
    }
    String const name = QndParser::toString(object);

    if (layout.is_array()) {
        IInput* const input = childNamed(context, name);
        if (!input) {
            QndParser::error("could not find attribute '%s' for layout in '%s'", name.buf(), location.buf());
            return false;
        }
        Layout* const group = parent->addInput(input);
        if (!group) {
            QndParser::error("failed to add layout header '%s' in '%s'", name.buf(), location.buf());
            return false;
        }
        group->setExpand(expand);
        IInput* const members = groupContext(input);
        if (!members)
            return false;
        if (!QndParser::parseLayout(type, members, group, layout, document, bases)) {
            QndParser::error("failed to parse 'object' layout at '%s'", location.buf());
            return false;
        }
        return true;
    }

    json const base = memberOf(item, "base");
    if (!base.is_string()) {
        // The value that kept the item from either form.
        json const& culprit = layout.is_null() ? base : layout;
        QndParser::error("expected array 'layout' or string 'base' at '%s', found %s", location.buf(),
                         QndParser::kindName(culprit));
        return false;
    }
    String const baseName = QndParser::toString(base);
    if (!bases.contains(baseName, false)) {
        QndParser::error("attempting to reference layout object for '%s' from '%s', but that is not a base node",
                         baseName.buf(), location.buf());
        return false;
    }
    IInput* const input = childNamed(context, name);
    if (!input) {
        QndParser::error("could not find attribute '%s' for layout in '%s'", name.buf(), location.buf());
        return false;
    }
    json const referenced = baseLayout(document, baseName);
    if (referenced.is_null()) {
        QndParser::error("cannot reference layout object '%s' for '%s' from '%s', as it has no layout", name.buf(),
                         baseName.buf(), location.buf());
        return false;
    }
    if (!QndParser::parseObjectReference(baseName, name, referenced, location, layout)) {
        QndParser::error("failed to find layout object reference '%s' for '%s' in '%s'", name.buf(), baseName.buf(),
                         location.buf());
        return false;
    }
    Layout* const group = parent->addInput(input);
    if (!group) {
        QndParser::error("failed to add object '%s' in '%s'", input->label("auto").buf(), location.buf());
        return false;
    }
    group->setExpand(expand);
    // As in the inline form, an array of objects is laid out by its first element.
    IInput* const members = groupContext(input);
    if (!members)
        return false;
    if (!QndParser::parseLayout(type, members, group, layout, document, bases)) {
        QndParser::error("failed to parse base layout at '%s'", location.buf());
        return false;
    }
    return true;
}

bool headerItem(interfaces::INode* type, IInputContainer* context, String const& location, Layout* parent,
                json const& item, bool expand, json layout, json const& document, StringVector const& bases)
{
    json const header = memberOf(item, "header");
    if (!header.is_string() && !header.is_object()) {
        QndParser::error("expected object or string at '%s', found %s", location.buf(), QndParser::kindName(header));
        return false;
    }
    Labels labels;
    if (header.is_string()) {
        String const title = QndParser::toString(header);
        json const base = memberOf(item, "base");
        if (!base.is_string()) {
            QndParser::error("expected string 'base' at layout header reference '%s', found '%s'", location.buf(),
                             QndParser::kindName(base));
            return false;
        }
        String const baseName = QndParser::toString(base);
        if (!bases.contains(baseName, false)) {
            QndParser::error(
                "attempting to reference layout header for '%s' from '%s', but that is not a base node",
                baseName.buf(), location.buf());
            return false;
        }
        json const referenced = baseLayout(document, baseName);
        if (referenced.is_null()) {
            QndParser::error("cannot reference layout header '%s' for '%s' from '%s', as it has no layout",
                             title.buf(), baseName.buf(), location.buf());
            return false;
        }
        if (!QndParser::parseHeaderReference(baseName, title, referenced, location, labels, expand, layout)) {
            QndParser::error("failed to find layout header reference '%s' for '%s' in '%s'", title.buf(),
                             baseName.buf(), location.buf());
            return false;
        }
    } else if (!QndParser::parseArrayHeader(header, location, labels)) {
        QndParser::error("failed to parse layout header at '%s'", location.buf());
        return false;
    }

    String const name = labels.find(String("en"));
    Layout* const group = parent->addHeader(name, Labels(labels));
    if (!group) {
        QndParser::error("failed to add header '%s' in '%s'", name.buf(), location.buf());
        return false;
    }
    group->setExpand(expand);
    if (!QndParser::parseLayoutIn(type, context, location, group, layout, document, bases)) {
        QndParser::error("failed to parse layout at '%s'", location.buf());
        return false;
    }
    return true;
}

bool groupItem(interfaces::INode* type, IInputContainer* context, String const& location, Layout* parent,
               json const& item, json const& document, StringVector const& bases)
{
    bool const isObject = QndParser::hasKey(item, "object");
    if (!isObject && !QndParser::hasKey(item, "header")) {
        QndParser::error("missing 'object' or 'header' element in layout for '%s'", location.buf());
        return false;
    }
    json const expandValue = memberOf(item, "expand");
    bool const expand = expandValue.is_boolean() ? expandValue.get<bool>() : true;
    json layout = memberOf(item, "layout");
    return isObject ? objectItem(type, context, location, parent, item, expand, std::move(layout), document, bases)
                    : headerItem(type, context, location, parent, item, expand, std::move(layout), document, bases);
}

} // namespace

String QndParser::layoutLocation(interfaces::INode const* context)
{
    return context ? context->id() : String("(null)");
}

String QndParser::layoutLocation(interfaces::IInput const* context)
{
    return context ? context->path() : String("(null)");
}

bool QndParser::parseLayoutIn(interfaces::INode* type, IInputContainer* context, String location, Layout* parent,
                              json const& layout, json const& document, StringVector const& bases)
{
    if (!context) {
        location = String("(null)");
        if (layout.is_array()) {
            error("expected 'context' to be IInputContainer, found null");
            return false;
        }
    }
    if (!layout.is_array()) {
        error("expected 'layout' to be array, found %s in '%s'", kindName(layout), location.buf());
        return false;
    }
    if (!parent)
        return false;
    DepthGuard depth;
    if (depth.tooDeep()) {
        error("layout nested more than %d levels deep in '%s'", kMaxLayoutDepth, location.buf());
        return false;
    }
    for (json const& item : layout) {
        bool ok = false;
        if (item.is_string())
            ok = inputItem(type, context, location, parent, toString(item));
        else if (item.is_object())
            ok = groupItem(type, context, location, parent, item, document, bases);
        else
            error("expected 'layout' item to be string or object in '%s', found %s", location.buf(), kindName(item));
        if (!ok)
            return false;
    }
    return true;
}

// ---- Header labels and references into base layouts ---------------------------------------------

bool QndParser::parseArrayHeader(json const& header, String context, Labels& labels)
{
    if (!header.is_object()) {
        error("expected 'header' to be an object at '%s', found %s", context.buf(), kindName(header));
        return false;
    }
    if (header.empty()) {
        error("'header' cannot be empty at '%s'", context.buf());
        return false;
    }
    labels = Labels();
    for (auto it = header.begin(); it != header.end(); ++it) {
        if (!it->is_string()) {
            error("expected string in header at '%s', found %s", context.buf(), kindName(*it));
            return false;
        }
        labels.set(String(it.key().c_str()), toString(*it));
    }
    ds::Vector<String> const languages = labels.keys();
    if (languages.empty()) {
        error("found no items in header at '%s'", context.buf());
        return false;
    }
    // Without an English title the header is known by its first text in the
    // order of a full 256-bucket map (the lowest eight hash bits, then the
    // document's order), as documents have always been read; the label map
    // itself keeps fewer buckets.
    if (!labels.findNode(String("en"))) {
        String firstLanguage = languages[0];
        for (String const& language : languages)
            if ((language.hash() & 0xFF) < (firstLanguage.hash() & 0xFF))
                firstLanguage = language;
        String const first = labels.at(firstLanguage);
        labels.set(String("en"), first);
    }
    return true;
}

bool QndParser::parseHeaderReference(String base, String header, json const& layout, String context, Labels& labels,
                                     bool& expand, json& out)
{
    if (!layout.is_array()) {
        error("expected 'layout' to be array, found %s in '%s' header '%s', referenced from '%s'", kindName(layout),
              base.buf(), header.buf(), context.buf());
        return false;
    }
    DepthGuard depth;
    if (depth.tooDeep()) {
        error("layout nested more than %d levels deep in '%s' header '%s', referenced from '%s'", kMaxLayoutDepth,
              base.buf(), header.buf(), context.buf());
        return false;
    }
    for (json const& item : layout) {
        if (!item.is_object())
            continue;
        bool const hasHeader = hasKey(item, "header");
        if (!hasHeader && !hasKey(item, "object")) {
            error("missing 'object' or 'header' element in layout for '%s' header '%s', referenced from '%s'",
                  base.buf(), header.buf(), context.buf());
            return false;
        }
        // Every item on the way leaves its "expand" behind, matching or not.
        json const expandValue = memberOf(item, "expand");
        if (expandValue.is_boolean())
            expand = expandValue.get<bool>();

        json const content = memberOf(item, "layout");
        if (hasHeader && parseArrayHeader(item["header"], context, labels) && labels.find(String("en")) == header) {
            if (content.is_null()) {
                error("missing 'layout' for '%s' header '%s', referenced from '%s'", base.buf(), header.buf(),
                      context.buf());
                return false;
            }
            if (!content.is_array()) {
                error("expected 'layout' to be array, found %s in '%s' header '%s', referenced from '%s'",
                      kindName(content), base.buf(), header.buf(), context.buf());
                return false;
            }
            out = content;
            return true;
        }
        // Headers may sit at any depth; a failed branch does not end the search.
        if (parseHeaderReference(base, header, content, context, labels, expand, out))
            return true;
    }
    return false;
}

bool QndParser::parseObjectReference(String base, String object, json const& layout, String context, json& out)
{
    if (!layout.is_array()) {
        error("expected 'layout' to be array, found %s in '%s' object '%s', referenced from '%s'", kindName(layout),
              base.buf(), object.buf(), context.buf());
        return false;
    }
    // Top level only: object groups are not looked for inside headers.
    for (json const& item : layout) {
        if (!item.is_object())
            continue;
        if (!hasKey(item, "object") && !hasKey(item, "header")) {
            error("missing 'object' or 'header' element in layout for '%s' header '%s', referenced from '%s'",
                  base.buf(), object.buf(), context.buf());
            return false;
        }
        json const content = memberOf(item, "layout");
        if (content.is_null()) {
            error("missing 'layout' for '%s' header '%s', referenced from '%s'", base.buf(), object.buf(),
                  context.buf());
            return false;
        }
        if (!content.is_array()) {
            error("expected 'layout' to be array, found %s in '%s' header '%s', referenced from '%s'",
                  kindName(content), base.buf(), object.buf(), context.buf());
            return false;
        }
        if (toString(memberOf(item, "object")) == object) {
            out = content;
            return true;
        }
    }
    return false;
}

} // namespace tq::quelt_sdk::impl
