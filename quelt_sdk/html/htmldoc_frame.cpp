// The frame of the node reference page: style block, shared SVG symbols,
// page header and footer, the contents side bar, and the escaping of text.

#include "quelt_sdk/html/htmldoc.h"

#include "core/text/tq_stringio.h"
#include "core/system/tq_time.h"
#include "core/system/tq_version.h"
#include "quelt_sdk/handles/api.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::quelt_sdk {

namespace {

// The product web site: the header links and the menu lead there.
constexpr char const* kSite = "https://quelt.example.com";

// One hidden symbol: a line break, the <svg> wrapper and the <symbol> holding
// the drawing, each tag on its own line.
String symbolDefinition(char const* id, char const* viewBox, char const* paths)
{
    // The three arguments go into the markup unescaped, because paths is itself markup with quoted
    // attributes. Pass fixed literals here, never a text taken from a node.
    StringIO out;
    // The wrapper takes no room on the page, yet a use element elsewhere can still draw the symbol
    // by its id.
    out << "\n<svg style=\"display:none\">\n"
        << "    <symbol id=\"" << id << "\" viewBox=\"" << viewBox << "\">\n"
        << paths << "\n"
        << "    </symbol>\n"
        << "</svg>\n";
    return String(out.buf(), static_cast<unsigned long>(out.len()));
}

// The id selectors match the ids written by buildHeader, queltFooter, tocHtml and pageHtml, so
// rename a selector and its markup together.
String buildCss()
{
    StringIO out;
    // The pane measures depend on each other. The header is 0.5 + 3 + 1 + 0.3 = 4.8em high at a
    // font size of 1.5em, so 7.2em of body text, and the menu and help pane start at 7em. The
    // menu's 20px padding and 280px width add up to the side bar's 300px, which is also the help
    // pane's left edge. Change one and the others must follow. The last rules hide the scroll bars
    // of both panes, which still scroll.
    out << "\n<style type=\"text/css\">\n"
           "html,body { margin: 0; padding: 0; }\n"
           "body { background-color: #111; color: #ccc; font-family: 'Segoe UI', Tahoma, Geneva, Verdana, "
           "sans-serif; }\n"
           ".quelt-italic { font-style: italic; }\n"
           ".quelt-todo { color: goldenrod; font-weight: bold; }\n"
           ".quelt-internal { color: slateblue; }\n"
           ".quelt-abstract { color: goldenrod; }\n"
           "a,a:visited { color: #aaa; text-decoration: none; }\n"
           "a:hover { color: #1d80c7; }\n"
           "a:active { color: #eee; }\n"
           "#quelt-header { left: 0; top: 0; right: 0; background-color: #222; font-size: 1.5em; height: 3em; "
           "padding: 0.5em 1em 1em 1em; border-bottom: 0.3em solid #333; position: fixed; z-index: 1000; }\n"
           "#quelt-logo { float: left; margin-left: 0.25em; }\n"
           "#quelt-logo svg { width: 4.5em; height: 3.75em; }\n"
           "#quelt-app-info { float: right; vertical-align: bottom; margin-top: 2.3em; font-size: 0.7em; "
           "color: #bbb; font-weight: 450; }\n"
           "#quelt-footer { background-color: #222; font-size: 0.7em; color: #888; vertical-align: middle; "
           "padding: 0.7em 1em 1em 1em; border-top: 0.3em solid #333; position: fixed; bottom: 0; left: 0; "
           "right: 0; z-index: 1000; }\n"
           "#quelt-toc-header { padding: 1em; font-size: 1.3em; }\n"
           ".quelt-toc-cat-header { font-weight: bolder; margin-left: 1.5em; color: #1d80c7; }\n"
           ".quelt-toc-cat-list { margin-left: 2em; }\n"
           ".quelt-layout-header { margin: 0; padding: 1.5em 0 1.0em 0; font-size: 1.1em; font-weight: 700; "
           "border: none; border-bottom: 2px solid #222; background-color: transparent; color: #1d80c7; }\n"
           ".quelt-layout-header-type, .quelt-layout-header-def { margin: 0; padding: 1.5em 0 0.5em 0.3em; "
           "font-size: 0.9em; border: none; border-bottom: 2px solid #222; background-color: transparent; }\n"
           ".quelt-node-header { background: #333; height: 4em; padding: 0.8em 0.6em 0.75em 1em; }\n"
           // A node's own icon is an <img>, the missing-icon symbol an <svg>: both sit alike.
           ".quelt-node-header svg, .quelt-node-header img { margin: 0; padding: 0; width: 3em; height: 3em; "
           "float: left; margin-right: 0.7em; margin-top: 0.45em; }\n"
           ".quelt-node-label { font-weight: bolder; display: inline-block; padding-left: 0; margin-top: 0.6em; }\n"
           ".quelt-node-name { font-size: 0.9em; font-style: italic; color: #888; }\n"
           ".quelt-node-info { float: right; font-style: italic; font-size: 0.85em; margin: 0em 0.8em; "
           "color: #888; }\n"
           ".quelt-up-arrow { float: right; margin-top: 0.25em; }\n"
           ".quelt-up-arrow svg { width: 1.1em; height: 1.1em; opacity: 0.5; }\n"
           ".quelt-up-arrow svg:hover { opacity: 0.75; }\n"
           ".quelt-up-arrow svg:active { opacity: 1.0; }\n"
           ".quelt-node-help { display: block; padding: 2em; margin: 0; }\n"
           "table { font-size: 0.85em; margin: 0 2em 3em 2em; border-radius: .2em; border-collapse: collapse; }\n"
           "th { text-align: left; background-color: #333; color: #999; font-weight: 450; font-size: 0.95em; "
           "padding: 0.5em; }\n"
           "td { padding: 1em 0.5em 0.5em 0.5em; vertical-align: top; }\n"
           ".quelt-th-info { width: 99%; }\n"
           ".quelt-td-name { display: block; min-width: 6em; white-space: nowrap; font-weight: 600; }\n"
           ".quelt-td-name div span { display: block; font-style: italic; font-size: 0.9em; color: #888; }\n"
           ".quelt-td-info, .quelt-td-enum-info { width: 99%; text-align: justify; padding-left: 2em; "
           "padding-right: 2em; }\n"
           ".quelt-td-type { min-width: 4em; max-width: 4em; overflow: hidden; text-overflow: ellipsis; "
           "white-space: nowrap; font-style: italic; color: #999; }\n"
           ".quelt-td-def { min-width: 6em; max-width: 6em; overflow: hidden; text-overflow: ellipsis; "
           "white-space: nowrap; color: #999; }\n"
           ".quelt-tr-enum-row { margin: 0; padding: 0; color: #999; font-size: 95%; }\n"
           ".quelt-tr-enum-row td { margin-top: 0.1em; margin-bottom: 0.1em; padding-top: 0.1em; "
           "padding-bottom: 0.1em; }\n"
           ".quelt-td-enum-name { display: block; min-width: 6em; white-space: nowrap; font-weight: 500; }\n"
           ".quelt-td-enum-value { max-width: 4em; text-overflow: ellipsis; white-space: nowrap; "
           "font-style: italic; font-size: 0.9em; }\n"
           "#jump-to { position: absolute; z-index: 1000; left: 0; top: 7em; width: 280px; height: 2.5em; "
           "line-height: 2.2em; background-color: #333; padding: 5px 0 5px 20px; border-right: 0.4em solid "
           "#333; }\n"
           "#jump-to span { font-size: 0.9em; }\n"
           "#jump-to select { margin-left: 1em; background-color: #111; color: #aaa; border: none; "
           "padding: 0.5em; }\n"
           "#side-bar { position: absolute; width: 300px; overflow: auto; left: 0; top: 10em; bottom: 2.4em; "
           "padding-bottom: 2em; border-right: 0.4em solid #333; }\n"
           "#help-pane { position: fixed; left: 300px; right: 0; top: 7em; margin: 0; bottom: 1em; "
           "overflow: auto; padding-bottom: 1em; }\n"
           "::-webkit-scrollbar { width: 10px; }\n"
           "::-webkit-scrollbar-track { background: #2c2c2c; }\n"
           "::-webkit-scrollbar-thumb { background: rgb(83, 83, 83); }\n"
           "::-webkit-scrollbar-thumb:hover { background: rgb(85, 85, 85); }\n"
           "#side-bar,#help-pane { overflow-y: auto; scrollbar-width: none; -ms-overflow-style: none; }\n"
           "#side-bar::-webkit-scrollbar, #help-pane::-webkit-scrollbar { width: 0 !important; }\n"
           "</style>\n";
    return String(out.buf(), static_cast<unsigned long>(out.len()));
}

// Runs once, inside the initialisation of the static in queltHeader, so it must not call
// queltHeader itself: entering that initialisation again is undefined behaviour. The define
// functions it calls have statics of their own and do not lead back here.
String buildHeader()
{
    StringIO out;
    // The symbols come with the header so that one copy of each serves the whole page. The logo's
    // use element finds its drawing by the id given in defineQueltLogoSvg. The site address may
    // stand in single quotes, which escapeHtml leaves alone, only because it is a fixed constant.
    out << QndHtmlWriter::defineQueltLogoSvg() << "\n"
        << QndHtmlWriter::defineMissingIconSvg() << "\n"
        << QndHtmlWriter::defineUpArrowSvg() << "\n"
        << "<div id=\"quelt-header\">\n"
        << "<div id=\"quelt-logo\"><a href='" << kSite
        << "/'><svg><use xlink:href=\"#quelt-logo-svg\" /></svg></a></div>\n"
        << "<div id=\"quelt-app-info\"><a href='" << kSite << "/builds'>\n"
        << "Quelt " << queltSdkVersion().toString(true) << "\n"
        << "</a></div>\n"
        << "</div>\n";
    return String(out.buf(), static_cast<unsigned long>(out.len()));
}

} // namespace

// The result fits element text and double-quoted attribute values. For example, R&D <x> becomes
// R&amp;D &lt;x&gt;. The order of the four steps after the first does not matter, as no entity
// contains a character that another of them replaces.
String escapeHtml(String text)
{
    // Ampersands first: the entities the later steps insert are not escaped again.
    return text.replace(String("&"), String("&amp;"))
        .replace(String("<"), String("&lt;"))
        .replace(String(">"), String("&gt;"))
        .replace(String("\t"), String("&nbsp;"))
        .replace(String("\""), String("&quot;"));
}

String QndHtmlWriter::cssBlock()
{
    // Initialising a local static is thread-safe: the first caller builds the text while any
    // others wait for it. This suits the block because nothing in it depends on the call.
    static String const s_cssBlock = buildCss();
    return s_cssBlock;
}

// The outline spans x 2.00 to 31.76 and reaches down to y 32.90 + 14.88 = 47.78, which leaves
// about 2 units to the sides and bottom of the box. The second subpath is a circle of radius 7
// that the even-odd rule leaves open. The style block's 4.5em by 3.75em box does not stretch the
// drop, since a symbol keeps its proportions by default.
String QndHtmlWriter::defineQueltLogoSvg()
{
    // The product's drop, as in the built-in "quelt" icon.
    static String const s_svgLogoDef = symbolDefinition(
        "quelt-logo-svg", "0 0 33.75 49.77",
        "        <path fill=\"#007ED8\" fill-opacity=\"1\" fill-rule=\"evenodd\" d=\"M16.88 1.50 C12.40 9.80 "
        "2.00 21.40 2.00 32.90 A14.88 14.88 0 0 0 31.76 32.90 C31.76 21.40 21.36 9.80 16.88 1.50 Z M9.88 32.90 "
        "A7.00 7.00 0 1 0 23.88 32.90 A7.00 7.00 0 1 0 9.88 32.90 Z\"/>");
    return s_svgLogoDef;
}

// The hook is a filled band, not a stroke: its outer radius of 64 and inner radius of 28 make it
// 36 units thick.
String QndHtmlWriter::defineMissingIconSvg()
{
    // A hook from x 80 to 208 and a dot ending at y 224: 128 by 160 in the
    // middle of the 288 box.
    static String const s_svgMissing = symbolDefinition(
        "quelt-missing-mat-svg", "0 0 288.00 288.00",
        "        <path fill=\"#B6B6B6\" fill-opacity=\"1\" stroke-linejoin=\"round\" d=\"M80 128 A64 64 0 0 1 "
        "208 128 C208 158 164 166 164 186 V192 H124 V182 C124 150 172 146 172 128 A28 28 0 0 0 116 128 Z "
        "M132 212 A12 12 0 1 0 156 212 A12 12 0 1 0 132 212 Z\"/>");
    return s_svgMissing;
}

// The triangle fills its whole 160 by 128 box. In the 1.1em square of the style block the width
// decides the scale, so it is drawn 0.88em high.
String QndHtmlWriter::defineUpArrowSvg()
{
    static String const s_svgUpArrow = symbolDefinition(
        "quelt-up-arrow-svg", "0 0 160.00 128.00",
        "        <path fill=\"#AAAAAA\" fill-opacity=\"1\" stroke-width=\"0.2\" stroke-linejoin=\"round\" "
        "d=\"M 79.9995,-6.10352e-005L 0,127.999L 159.999,127.999L 79.9995,-6.10352e-005 Z \"/>");
    return s_svgUpArrow;
}

String QndHtmlWriter::queltHeader()
{
    // Only the version could differ between calls, and it is fixed at build time.
    static String const s_header = buildHeader();
    return s_header;
}

// Built on each call, unlike the header, because the year may change while the process runs.
String QndHtmlWriter::queltFooter()
{
    StringIO out;
    out << "<div id=\"quelt-footer\">Quelt node reference &copy; " << sys::Time::year() << "</div>\n";
    return String(out.buf(), static_cast<unsigned long>(out.len()));
}

// The list decides what appears and in which order: a category found only in the map is left out,
// and one listed twice is written twice. The map is only read.
String QndHtmlWriter::tocHtml(StringVector const& categories, NodesByCategory const& nodesByCategory)
{
    StringIO out;
    // Choosing an option opens its value as an address. The entry for this page is preselected, so
    // picking another one always counts as a change. The site constant has no closing slash, so
    // every use adds a path that begins with one.
    out << "<div id=\"jump-to\">\n"
        << "    <span>Jump to: </span>\n"
        << "    <select onchange=\"window.location.href=this.value\">\n"
        << "        <option value=\"" << kSite << "/\">Quelt Home</option>\n"
        << "        <option value=\"" << kSite << "/builds\">Downloads</option>\n"
        << "        <option value=\"" << kSite
        << "/doc/nodes/index.html\" selected=\"selected\">Node Definitions</option>\n"
        << "    </select>\n"
        << "</div>\n"
        << "<div id=\"side-bar\">\n"
        << "<div id=\"quelt-toc-header\">Node Definitions</div>\n";

    for (String const& category : categories) {
        // The lookup takes the category name as it is listed; title case is applied only to the
        // heading shown.
        NodesByCategory::Node const* entry = nodesByCategory.findNode(category);
        // An empty vector is skipped as well as a missing one, otherwise a heading would stand
        // above an empty list.
        if (!entry || entry->value.empty())
            continue;
        // Escaping comes after the change of case, so that the change cannot touch the letters of
        // an entity.
        out << "<div class=\"quelt-toc-cat-header\">" << escapeHtml(category.titleCased(true)) << "</div>\n"
            << "<ul class=\"quelt-toc-cat-list\">\n";
        for (Node const& node : entry->value) {
            // A borrowed pointer, good for this pass because the map's vector keeps its reference
            // to the node. A null node still gets a list item, with an empty label and the bare
            // link "#".
            interfaces::INode* n = node.get();
            String const type = n ? n->type() : String();
            String const label = n ? n->label(String("auto")) : String();
            // The link names the node type as its fragment, so it lands only where the type's
            // section carries the same text as its id. Escaping does no harm to the match, as the
            // browser decodes the entities before it looks for the target.
            out << "<li><a href=\"#" << escapeHtml(type) << "\">" << escapeHtml(label) << "</a></li>\n";
        }
        out << "</ul>\n";
    }
    out << "</div>\n";
    return String(out.buf(), static_cast<unsigned long>(out.len()));
}

// The contents and the sections are made from the same list and map, which keeps them in the same
// order. Both arguments must stay unchanged during the call, since each is walked twice.
String QndHtmlWriter::pageHtml(StringVector const& categories, NodesByCategory const& nodesByCategory)
{
    StringIO out;
    // The help pane is opened at the end of this chain and closed only after the loop, so any new
    // way out of the loop must still reach the closing tag.
    out << "<html><head>\n"
        << cssBlock() << "</head><body>\n"
        << queltHeader() << tocHtml(categories, nodesByCategory) << "<div id=\"help-pane\">\n";
    for (String const& category : categories) {
        NodesByCategory::Node const* entry = nodesByCategory.findNode(category);
        // No test for an empty vector is needed here, unlike in tocHtml: the inner loop then
        // writes nothing, and there is no heading to suppress.
        if (!entry)
            continue;
        // The false matters: the style block and symbols are already on the page, and true would
        // put a complete page inside the help pane for each node.
        for (Node const& node : entry->value)
            out << nodeHtml(node, false);
    }
    // The footer follows the closed pane, so it is not part of the text that scrolls.
    out << "</div>\n" << queltFooter() << "</body></html>\n";
    // The cast keeps any length below 4 GiB whole, even where unsigned long has 32 bits, as on
    // Windows.
    return String(out.buf(), static_cast<unsigned long>(out.len()));
}

} // namespace tq::quelt_sdk
