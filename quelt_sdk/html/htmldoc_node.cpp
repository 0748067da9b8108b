// The section of one node type on the reference page: header with icon,
// marks and bases, help, the inputs table laid out after the type's layout
// tree, and the outputs table. Rows come from fixed templates.
//
// Everything is read through the interfaces and nothing is created on the
// way: layout paths and member names are looked up, never made, so writing
// documentation leaves the node as it was.

#include "quelt_sdk/html/htmldoc.h"

#include "core/io/tq_file.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "core/text/tq_stringio.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/enumitem.h"
#include "quelt_sdk/interfaces/layout.h"
#include "quelt_sdk/interfaces/node.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace tq::quelt_sdk {

namespace {

using interfaces::IAttrInfo;
using interfaces::IEnumItem;
using interfaces::IInput;
using interfaces::ILayout;
using interfaces::INode;
using interfaces::IOutput;

char const* const kMissingIcon = "<svg><use xlink:href=\"#quelt-missing-mat-svg\" /></svg>";

String toString(StringIO const& out)
{
    return String(out.buf(), static_cast<unsigned long>(out.len()));
}

String lang()
{
    return String("auto");
}

// ---- Templates ----------------------------------------------------------------------------------

String const& tableHeaderTemplate()
{
    static String const s_tableHeader(
        "<tr><th class=\"quelt-th-name\">[TYPE]</th><th class=\"quelt-th-info\">Info</th>"
        "<th class=\"quelt-th-type\">Type</th><th class=\"quelt-th-def\">Default</th></tr>");
    return s_tableHeader;
}

String const& inputTemplate()
{
    static String const s_template(
        "<tr><td class=\"quelt-td-name\"><div style='padding-left:[INDENT]em'>[LABEL]<br /><span>([NAME])</span>"
        "</div></td><td class=\"quelt-td-info\">[HELP]</td><td class=\"quelt-td-type\">[TYPE]</td>"
        "<td class=\"quelt-td-def\" title=\"[DEF]\">[DEF]</td></tr>");
    return s_template;
}

// An output has no default: the cell shows "n/a" in italics, its tooltip the
// plain words.
String const& outputTemplate()
{
    static String const s_template(
        "<tr><td class=\"quelt-td-name\"><div>[LABEL]<br /><span>([NAME])</span></div></td>"
        "<td class=\"quelt-td-info\">[HELP]</td><td class=\"quelt-td-type\">[TYPE]</td>"
        "<td class=\"quelt-td-def\" title=\"n/a\">[DEF]</td></tr>");
    return s_template;
}

String const& enumItemTemplate()
{
    static String const s_enumItemTemplate(
        "<tr class=\"quelt-tr-enum-row\"><td class=\"quelt-td-enum-name\"><div style='padding-left:[INDENT]em'>"
        "[LABEL]</div></td><td class=\"quelt-td-enum-info\">[HELP]</td>"
        "<td class=\"quelt-td-enum-value\" title=\"[VALUE]\">value = &quot;[VALUE]&quot;</td></tr>");
    return s_enumItemTemplate;
}

// A length of 0 would mean "up to the NUL" to String: skip empty runs.
void appendBytes(StringIO& out, char const* p, unsigned long n)
{
    if (n > 0)
        out << String(p, n);
}

struct Fill {
    char const* key;
    String value;
};

// Fills every placeholder in one left-to-right pass over the template. Values
// are never scanned again, so a text that itself holds "[HELP]" stays as it is.
String fillTemplate(String const& tmpl, std::initializer_list<Fill> fills)
{
    StringIO out;
    char const* const text = tmpl.buf();
    unsigned long const len = tmpl.len();
    unsigned long runStart = 0;
    unsigned long i = 0;
    while (i < len) {
        Fill const* match = nullptr;
        if (text[i] == '[') {
            for (Fill const& fill : fills) {
                if (std::strncmp(text + i, fill.key, std::strlen(fill.key)) == 0) {
                    match = &fill;
                    break;
                }
            }
        }
        if (!match) {
            ++i;
            continue;
        }
        appendBytes(out, text + runStart, i - runStart);
        out << match->value;
        i += static_cast<unsigned long>(std::strlen(match->key));
        runStart = i;
    }
    appendBytes(out, text + runStart, len - runStart);
    return toString(out);
}

// The nesting depth as the row indent: 1.5em per level, six decimals.
String indent(double depth)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", depth * 1.5);
    return String(text);
}

// ---- Texts of inputs and outputs (an absent one answers as an empty handle) ----------------------

String helpCell(String help)
{
    if (help.isEmpty())
        help = String("TODO");
    String cell = escapeHtml(help).replace(String("\n"), String("<br />"));
    if (cell.compareNoCase(String("todo")) == 0)
        cell = String("<span class=\"quelt-todo\">") + cell + "</span>";
    return cell;
}

String inputHelp(IInput const* input)
{
    return input ? input->help(lang()) : String("(no help available)");
}

String typeCell(String typeText)
{
    return escapeHtml(typeText.toLower(true));
}

// The first element of an array, or null; asking an empty array is not an error here.
IInput* firstElement(IInput const* array)
{
    return array && array->inputCount() > 0 ? array->inputAt(0) : nullptr;
}

// The member of that name, or null; never makes an ad hoc member.
IInput* memberNamed(IInput* container, String const& name)
{
    return container && container->hasInputNamed(name, AttrType::Null) ? container->inputNamed(name) : nullptr;
}

// The input a layout item's path names, or null. An element step ("[*]")
// is looked up as the first element and never appended.
IInput* inputAtLayoutPath(INode* node, String const& path)
{
    if (!node || path.isEmpty())
        return nullptr;
    if (IInput* found = node->findInput(path.replace(String("[*]"), String("[0]"))))
        return found;
    return path.contains('[') ? nullptr : node->parseInputPath(path);
}

// The metadata holding an input's enum items: its own, else its array's.
IAttrInfo* enumInfo(IInput const* input)
{
    if (!input)
        return nullptr;
    if (IAttrInfo* info = input->info())
        return info;
    IInput const* parent = input->parent();
    return parent && input->isArrayElement(AttrType::Null) ? parent->info() : nullptr;
}

bool hasMembers(IInput const* input)
{
    return input && (input->isObject() || input->isObjectArray());
}

// The row of one input. An array of objects is shown by the array's label,
// name, type and default with the help of its first element, which then
// stands in for it: `input` is changed to that element (null when the array
// is empty).
String inputRow(IInput*& input, double depth)
{
    IInput* const shown = input;
    String const label = escapeHtml(shown ? shown->label(lang()) : String());
    String const name = escapeHtml(shown ? shown->name() : String());
    String const type = typeCell(shown ? shown->typeString() : String("Null"));
    String const def = escapeHtml(shown ? shown->defaultToString() : String());
    String help = inputHelp(shown);
    if (shown && shown->isObjectArray()) {
        input = firstElement(shown);
        help = inputHelp(input);
    }
    return fillTemplate(inputTemplate(), {{"[INDENT]", indent(depth)},
                                          {"[LABEL]", label},
                                          {"[NAME]", name},
                                          {"[HELP]", helpCell(help)},
                                          {"[TYPE]", type},
                                          {"[DEF]", def}});
}

String memberRows(IInput* input, unsigned long long depth);

String inputRows(IInput* input, unsigned long long depth)
{
    IInput* standIn = input;
    String rows = inputRow(standIn, static_cast<double>(depth));
    if (hasMembers(standIn))
        rows += memberRows(standIn, depth + 1);
    return rows;
}

String memberRows(IInput* input, unsigned long long depth)
{
    StringIO out;
    for (unsigned long long i = 0, n = input->inputCount(); i < n; ++i)
        out << inputRows(input->inputAt(i), depth);
    return toString(out);
}

// One input with its enum rows and, with withMembers, the rows of its members.
// Names starting with "_" are internal to the type and not shown.
void writeInput(StringIO& out, Input input, bool withMembers, int depth)
{
    IInput* in = input.get();
    if (in && in->name().startsWith(String("_"), false))
        return;

    IInput* standIn = in;
    StringIO text;
    text << inputRow(standIn, depth);

    if (IAttrInfo* info = enumInfo(standIn)) {
        for (unsigned long long i = 0, n = info->enumItemCount(); i < n; ++i) {
            IEnumItem* item = info->enumItem(i);
            String const help = item ? item->help(lang()) : String();
            if (help.isEmpty())
                continue;
            text << fillTemplate(enumItemTemplate(), {{"[INDENT]", indent(depth + 1)},
                                                      {"[LABEL]", escapeHtml(item->label(lang()))},
                                                      {"[HELP]", escapeHtml(help)},
                                                      {"[VALUE]", escapeHtml(item->strValue())}});
        }
    }

    if (withMembers && hasMembers(standIn))
        text << memberRows(standIn, static_cast<unsigned long long>(depth) + 1);
    out.write(text);
}

void writeLayout(StringIO& out, Node node, Input input, Layout item, int depth)
{
    ILayout* it = item.get();
    if (!it)
        return;
    switch (it->type()) {
    case LayoutType::Invalid:
    case LayoutType::Layout: logError("Invalid layout type."); return;
    case LayoutType::Header:
        out << "<tr>\n<th class=\"quelt-layout-header\" colspan=\"4\">" << escapeHtml(it->label(lang()))
            << "</th>\n</tr>\n";
        for (unsigned long long i = 0, n = it->layoutCount(); i < n; ++i) {
            ILayout* child = it->layout(i);
            if (!child || child->isSeparator())
                continue;
            writeLayout(out, node, Input(inputAtLayoutPath(node.get(), child->path())), Layout(child), depth);
        }
        return;
    case LayoutType::Input: writeInput(out, input, false, depth); return;
    case LayoutType::Object:
    case LayoutType::ObjectArray: {
        writeInput(out, input, false, depth);
        IInput* container = input.get();
        if (container && container->isArray(AttrType::Null))
            container = firstElement(container);
        for (unsigned long long i = 0, n = it->layoutCount(); i < n; ++i) {
            ILayout* child = it->layout(i);
            if (!child || child->isSeparator())
                continue;
            writeLayout(out, node, Input(memberNamed(container, child->name())), Layout(child), depth + 1);
        }
        return;
    }
    case LayoutType::Separator:
    default: return;
    }
}

// ---- The node's icon ------------------------------------------------------------------------------

String base64(String const& text)
{
    static char const digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.buf());
    unsigned long const len = text.len();
    StringIO out;
    unsigned long i = 0;
    for (; i + 3 <= len; i += 3) {
        unsigned long const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out << digits[(v >> 18) & 63] << digits[(v >> 12) & 63] << digits[(v >> 6) & 63] << digits[v & 63];
    }
    if (len - i == 1) {
        unsigned long const v = bytes[i] << 16;
        out << digits[(v >> 18) & 63] << digits[(v >> 12) & 63] << "==";
    } else if (len - i == 2) {
        unsigned long const v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out << digits[(v >> 18) & 63] << digits[(v >> 12) & 63] << digits[(v >> 6) & 63] << '=';
    }
    return toString(out);
}

// An icon file beside the node library: in the folder named after the
// library file, the type's own file, else the first base type's that exists.
String iconFromLibraryFolder(INode const* node)
{
    String const libPath = node->libPath();
    if (libPath.isEmpty())
        return String();
    tq::Path const lib(libPath, true);
    if (!lib.isFile())
        return String();
    String const folder = tq::Path::join(lib.dir(), lib.file(false));
    if (!tq::Path::isDir(folder, true))
        return String();

    StringVector names;
    names.push_back(node->type());
    for (String const& base : node->bases())
        names.push_back(base);
    for (String const& name : names) {
        // Type names come from the library's document: one that is no plain
        // file name must not lead out of the icon folder.
        if (name.isEmpty() || name.contains('/') || name.contains('\\') || name == "." || name == "..")
            continue;
        String const file = tq::Path::join(folder, name + ".svg");
        if (!tq::Path::isFile(file, true))
            continue;
        File icon;
        return icon.open(file, File::Mode::Read, File::Format::Text) ? icon.read() : String();
    }
    return String();
}

// An <img> shows an SVG document only when its root declares the SVG
// namespace (and the xlink one, when used); icons written to sit inline in a
// page often leave them out.
String withSvgNamespaces(String const& svg)
{
    if (!svg.startsWith(String("<svg"), false))
        return svg;
    int const end = svg.find('>');
    String const rootTag = end < 0 ? svg : svg.left(static_cast<unsigned long>(end));
    String extra;
    if (!rootTag.contains(String("xmlns="), false))
        extra += " xmlns=\"http://www.w3.org/2000/svg\"";
    if (svg.contains(String("xlink:"), false) && !rootTag.contains(String("xmlns:xlink"), false))
        extra += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    return extra.isEmpty() ? svg : String("<svg") + extra + svg.substring(4);
}

// The type's own icon, else one from the library's icon folder, embedded as
// a data image; the missing-icon symbol when there is none.
String iconHtml(INode const* node)
{
    String text = node ? node->svgIcon(true) : String();
    if (text.isEmpty() && node)
        text = iconFromLibraryFolder(node);
    if (text.isEmpty())
        return String(kMissingIcon);

    // Element ids stay distinct when many icons share one page.
    text = text.replace(String("SVGID_"), String("SVGID_") + node->id());
    int const start = text.find(String("<svg"), false, 0);
    if (start > 0)
        text = text.substring(static_cast<unsigned long>(start));
    return String("<img src=\"data:image/svg+xml;base64,") + base64(withSvgNamespaces(text)) + "\">";
}

// ---- Tables ------------------------------------------------------------------------------------------

void writeInputsTable(StringIO& out, Node const& node)
{
    INode* n = node.get();
    ILayout* root = n ? n->layout() : nullptr;
    if (!root || root->layoutCount() == 0) {
        if (!n || n->inputCount() == 0)
            return;
        out << "<table>\n" << QndHtmlWriter::attrTableHeader(true) << "\n";
        for (unsigned long long i = 0, count = n->inputCount(); i < count; ++i)
            writeInput(out, Input(n->inputAt(i)), true, 0);
        out << "</table>\n";
        return;
    }

    // The first item is the type's "name" input; header groups are written
    // after all other items, wherever they stand in the layout.
    ds::Vector<ILayout*> headers;
    ds::Vector<ILayout*> others;
    for (unsigned long long i = 1, count = root->layoutCount(); i < count; ++i) {
        ILayout* item = root->layout(i);
        if (!item)
            continue;
        (item->isHeader() ? headers : others).push_back(item);
    }

    out << "<table>\n";
    if (!others.empty()) {
        out << "<tr>\n<th class=\"quelt-layout-header\" colspan=\"2\">" << escapeHtml(n->label(lang()))
            << "</th>\n<th class=\"quelt-layout-header-type\">Type</th>\n"
            << "<th class=\"quelt-layout-header-def\">Default</th>\n</tr>\n";
    }
    for (ILayout* item : others) {
        if (item->isSeparator() || item->name() == "name")
            continue;
        writeLayout(out, node, Input(inputAtLayoutPath(n, item->path())), Layout(item), 0);
    }
    for (ILayout* item : headers)
        writeLayout(out, node, Input(inputAtLayoutPath(n, item->path())), Layout(item), 0);
    out << "</table>\n";
}

void writeOutputsTable(StringIO& out, Node const& node)
{
    INode* n = node.get();
    if (!n || n->outputCount() == 0)
        return;
    out << "<table>\n<tr>\n<th class=\"quelt-layout-header\" colspan=\"2\">Outputs</th>\n"
        << "<th class=\"quelt-layout-header-type\">Type</th>\n</tr>\n";
    for (unsigned long long i = 0, count = n->outputCount(); i < count; ++i)
        out << QndHtmlWriter::attrTableRow(Output(n->outputAt(i))) << "\n";
    out << "</table>\n";
}

// The type's help, or a note when it still has the base type's text.
String nodeHelp(INode const* node)
{
    String const help = node ? node->help(lang()) : String();
    String const type = node ? node->type() : String();
    if (help.startsWith(String("Node is"), false) && type != "node")
        return String("<strong class=\"quelt-todo\">TODO:</strong> there is not yet help for this node.");
    return escapeHtml(help).replace(String("\n"), String("<br />"));
}

} // namespace

String QndHtmlWriter::attrTableHeader(bool input)
{
    return fillTemplate(tableHeaderTemplate(), {{"[TYPE]", String(input ? "Input" : "Output")}});
}

String QndHtmlWriter::attrTableRow(Input input, unsigned long long depth)
{
    return inputRows(input.get(), depth);
}

String QndHtmlWriter::attrTableRow(Output output)
{
    IOutput* out = output.get();
    String const help = out ? out->help(lang()) : String("(no help available)");
    return fillTemplate(outputTemplate(),
                        {{"[LABEL]", escapeHtml(out ? out->label(lang()) : String())},
                         {"[NAME]", escapeHtml(out ? out->name() : String())},
                         {"[HELP]", helpCell(help)},
                         {"[TYPE]", typeCell(out ? out->typeString() : String("Null"))},
                         {"[DEF]", String("<span class=\"quelt-italic\">n/a</span>")}});
}

String QndHtmlWriter::nodeHtml(Node node, bool standalone)
{
    INode const* n = node.get();
    String const type = n ? n->type() : String();

    StringIO out;
    if (standalone) {
        out << "<html><head>" << cssBlock() << "</head><body>" << defineQueltLogoSvg() << "\n"
            << defineMissingIconSvg() << "\n"
            << defineUpArrowSvg() << "\n";
    }
    out << "<div class=\"quelt-node-header\" id=\"" << escapeHtml(type) << "\">\n" << iconHtml(n) << "\n";

    out << "<div class=\"quelt-node-info\">";
    if (n && n->isAbstract())
        out << "[<span class=\"quelt-abstract\">abstract</span>]";
    if (n && n->isInternal())
        out << "[<span class=\"quelt-internal\">internal</span>]";
    out << "[" << escapeHtml(n ? n->bases().join(String(", ")) : String()) << "]</div>\n";

    out << "<div class='quelt-node-label'>" << escapeHtml(type.titleCased(true)) << "</div><br />\n"
        << "<div class=\"quelt-node-name\">(" << escapeHtml(type) << ")</div>\n"
        << "</div>\n"
        << "<p class=\"quelt-node-help\">" << nodeHelp(n) << "</p>\n";

    writeInputsTable(out, node);
    writeOutputsTable(out, node);
    if (standalone)
        out << "</body></html>";
    return toString(out);
}

} // namespace tq::quelt_sdk
