#pragma once

// The HTML reference documentation of node types: the frame of the whole
// reference page (style block, header with the shared SVG symbols, contents
// side bar, footer) and the section of one node type with its input and
// output tables, also written as a standalone page.
//
// Sources: htmldoc_frame.cpp (frame, style, contents, escaping),
// htmldoc_node.cpp (node sections and attribute tables).
//
// The pages show texts and icons that come from node libraries written by
// others and are opened in a browser. So every text taken from a node type
// goes through escapeHtml, every attribute value is quoted, template
// placeholders are filled in one pass (a label holding "[HELP]" stays as it
// is), and a node's own icon is embedded as a base64 data image, where any
// script it holds cannot run.
//
// Nothing here writes a file, takes a lock or changes a node: every call
// builds a new text. The fixed texts (style block, symbols, row templates)
// are built once, on first use, and shared afterwards.

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/handle_vectors.h"

namespace tq::quelt_sdk {

// The node types of the reference page, by category name.
using NodesByCategory = ds::HashMap<String, NodeVector>;

// The text with "&", "<", ">", tab and double quote replaced by entities
// ("&amp;", "&lt;", "&gt;", "&nbsp;", "&quot;"); ampersands go first, so an
// entity already in the text is escaped again. Apostrophes and line breaks
// pass unchanged: the writer never puts text inside single-quoted attributes.
String escapeHtml(String text);

class QndHtmlWriter {
public:
    QndHtmlWriter() = delete;

    // ---- Page frame (htmldoc_frame.cpp) ---------------------------------------------------
    // The <style> block, with a line break before it.
    static String cssBlock();
    // The three symbol definitions, then the fixed page header.
    static String queltHeader();
    static String queltFooter();
    // The "Jump to" menu and the contents side bar: the listed categories, in
    // list order, that hold at least one node type in the map.
    static String tocHtml(StringVector const& categories, NodesByCategory const& nodesByCategory);
    // Hidden <svg> blocks defining the symbols "quelt-logo-svg",
    // "quelt-missing-mat-svg" and "quelt-up-arrow-svg".
    static String defineQueltLogoSvg();
    static String defineMissingIconSvg();
    static String defineUpArrowSvg();
    // The whole reference page: frame, contents, and the section of every
    // node type of the listed categories, in list and vector order.
    static String pageHtml(StringVector const& categories, NodesByCategory const& nodesByCategory);

    // ---- Node sections (htmldoc_node.cpp) ---------------------------------------------------
    // The section of the node's type; with standalone set, a complete page
    // (style block and symbols, no page header, contents or footer).
    static String nodeHtml(Node node, bool standalone);
    // The heading row of an attribute table, naming "Input" or "Output".
    static String attrTableHeader(bool input);
    // The input's row, then the rows of its members (objects and the first
    // element of arrays of objects), each level indented by 1.5em.
    static String attrTableRow(Input input, unsigned long long depth);
    static String attrTableRow(Output output);
};

} // namespace tq::quelt_sdk
