/*
 * Builds a fixed set of SVG documents from string literals and serves them by name. Each document
 * goes through one template, with thin wrappers for the common square sizes and macros for
 * outlines that several icons share. The finished documents sit in a table that is built once,
 * normally while the library loads, and is const from then on. A lookup that misses ends at a
 * separate fallback document, so callers get a drawable icon for any name.
 */
#include "core/system/tq_icons.h"

#include <algorithm>

namespace tq::icons {

namespace {

// Every icon is one SVG 1.1 document of the same form: declaration, document
// type, a root element with its size and view box, flat-filled shapes.
String document(char const* width, char const* height, char const* viewBox, char const* body)
{
    // The arguments are inserted as they are, without escaping, so they must already be valid
    // inside an attribute or, for the body, as complete elements.
    String doc("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
               "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "version=\"1.1\" baseProfile=\"full\" width=\"");
    // The view box is written twice, the second time after "new" in enable-background. For
    // square256 that gives viewBox="0 0 256.00 256.00" and enable-background="new 0 0 256.00
    // 256.00".
    doc << width << "\" height=\"" << height << "\" viewBox=\"" << viewBox << "\" enable-background=\"new "
        << viewBox << "\" xml:space=\"preserve\">\n"
        << body << "</svg>\n";
    return doc;
}

// Shapes in the body use coordinates from 0 to 288 on both axes, whatever size the icon is finally
// shown at; the other two wrappers work alike with their own range. A shape macro therefore fits
// only the box it was drawn for.
String square288(char const* body) { return document("288", "288", "0 0 288.00 288.00", body); }
String square256(char const* body) { return document("256", "255.999", "0 0 256.00 256.00", body); }
String square224(char const* body) { return document("224", "224", "0 0 224.00 224.00", body); }

// A question mark centred in the 288 box: hook and stem, then the dot.
#define TQ_QUESTION_MARK                                                                                               \
    "M88 112 A56 56 0 0 1 200 112 C200 140 160 148 160 172 V196 H128 V168 C128 140 172 132 172 112 "                  \
    "A28 28 0 0 0 116 112 Z M126 228 A18 18 0 1 0 162 228 A18 18 0 1 0 126 228 Z"

// Two half-circle arcs, since one arc cannot close on its own starting point. The centre is (144,
// 144) and the radius 128, so x runs from 144 - 128 = 16 to 144 + 128 = 272. The trailing space
// keeps the path data that follows apart from the Z.
#define TQ_CIRCLE_288 "M16 144 A128 128 0 1 1 272 144 A128 128 0 1 1 16 144 Z "
// The same construction around (112, 112) with radius 96, from x = 16 to x = 208.
#define TQ_CIRCLE_224 "M16 112 A96 96 0 1 1 208 112 A96 96 0 1 1 16 112 Z "

// An eye with its iris cut out and the pupil left standing.
#define TQ_EYE                                                                                                         \
    "M16 128 C56 48 200 48 240 128 C200 208 56 208 16 128 Z "                                                          \
    "M84 128 A44 44 0 1 0 172 128 A44 44 0 1 0 84 128 Z "                                                              \
    "M108 128 A20 20 0 1 0 148 128 A20 20 0 1 0 108 128 Z"

// An open-topped tray with walls and floor 32 thick; export and import set their arrows into its
// opening.
#define TQ_TRAY "M32 160 H64 V224 H224 V160 H256 V256 H32 Z"

// Builds the document that the table stores under two names, "help" and "node-help". The question
// mark lies inside the circle, so the evenodd rule leaves it as a hole instead of painting it.
String help()
{
    return square288("<g>\n"
                     "<path fill=\"#A0A0A0\" fill-rule=\"evenodd\" d=\"" TQ_CIRCLE_288 TQ_QUESTION_MARK "\"/>\n"
                     "</g>\n");
}

// One row of the list that buildTable turns into the map; the name becomes the key, so changing it
// makes lookups of the old name return the fallback.
struct Icon {
    char const* name;
    String svg;
};

// In the order the table is filled.
ds::HashMap<String, String> buildTable()
{
    // Adjacent literals and shape macros join into one string at compile time. Holes depend on
    // fill-rule or on drawing direction: in "close" the cross runs the same way round as the
    // circle, so without evenodd it would be filled in. The frames of "clone-all" need no such
    // attribute because their inner square runs the opposite way. Later shapes cover earlier ones,
    // which is why the solid front square comes after both frames.
    Icon const icons[] = {
        {"quelt", document("33.7539", "49.7734", "0 0 33.75 49.77",
                           "<g>\n"
                           "<path fill=\"#007ED8\" fill-rule=\"evenodd\" d=\"M16.88 1.50 C12.40 9.80 2.00 21.40 2.00 "
                           "32.90 A14.88 14.88 0 0 0 31.76 32.90 C31.76 21.40 21.36 9.80 16.88 1.50 Z M9.88 32.90 "
                           "A7.00 7.00 0 1 0 23.88 32.90 A7.00 7.00 0 1 0 9.88 32.90 Z\"/>\n"
                           "</g>\n")},
        {"quelt-b", square288("<g>\n"
                              "<path fill=\"#007ED8\" fill-rule=\"evenodd\" d=\"" TQ_CIRCLE_288
                              "M144 48 C124 84 80 128 80 176 A64 64 0 0 0 208 176 C208 128 164 84 144 48 Z "
                              "M116 176 A28 28 0 1 0 172 176 A28 28 0 1 0 116 176 Z\"/>\n"
                              "</g>\n")},
        {"clone-all", square288("<g>\n"
                                "<path fill=\"#B4B4B4\" d=\"M120 24 H264 V168 H120 Z M136 40 V152 H248 V40 Z\"/>\n"
                                "<path fill=\"#B4B4B4\" d=\"M84 60 H228 V204 H84 Z M100 76 V188 H212 V76 Z\"/>\n"
                                "<path fill=\"#888888\" d=\"M48 96 H192 V240 H48 Z\"/>\n"
                                "</g>\n"
                                "<line fill=\"#888888\" stroke=\"#888888\" stroke-width=\"12\" x1=\"48\" y1=\"262\" "
                                "x2=\"240\" y2=\"262\"/>\n")},
        {"clone-one", square288("<g>\n"
                                "<path fill=\"#B4B4B4\" d=\"M112 32 H256 V176 H112 Z M128 48 V160 H240 V48 Z\"/>\n"
                                "<path fill=\"#888888\" d=\"M32 112 H176 V256 H32 Z\"/>\n"
                                "</g>\n")},
        {"close", square224("<g>\n"
                            "<path fill=\"#A10000\" fill-rule=\"evenodd\" d=\"" TQ_CIRCLE_224
                            "M68 82 L82 68 L112 98 L142 68 L156 82 L126 112 L156 142 L142 156 L112 126 L82 156 "
                            "L68 142 L98 112 Z\"/>\n"
                            "</g>\n")},
        {"copy", square288("<g>\n"
                           "<ellipse fill=\"#B4B4B4\" cx=\"112\" cy=\"120\" rx=\"80\" ry=\"96\"/>\n"
                           "<ellipse fill=\"#888888\" cx=\"176\" cy=\"168\" rx=\"80\" ry=\"96\"/>\n"
                           "</g>\n")},
        {"export", square288("<g>\n"
                             "<path fill=\"#B4B4B4\" d=\"" TQ_TRAY "\"/>\n"
                             "<path fill=\"#888888\" d=\"M128 200 V96 H88 L144 32 L200 96 H160 V200 Z\"/>\n"
                             "</g>\n")},
        {"help", help()},
        {"hidden", square256("<g>\n"
                             "<path fill=\"#4D4D4D\" fill-rule=\"evenodd\" d=\"" TQ_EYE "\"/>\n"
                             "<path fill=\"#4D4D4D\" d=\"M40 56 L56 40 L216 200 L200 216 Z\"/>\n"
                             "</g>\n")},
        {"import", square288("<g>\n"
                             "<path fill=\"#B4B4B4\" d=\"" TQ_TRAY "\"/>\n"
                             "<path fill=\"#888888\" d=\"M128 24 H160 V128 H200 L144 192 L88 128 H128 Z\"/>\n"
                             "</g>\n")},
        {"info", square288("<g>\n"
                           "<path fill=\"#A0A0A0\" fill-rule=\"evenodd\" d=\"" TQ_CIRCLE_288
                           "M122 84 A22 22 0 1 0 166 84 A22 22 0 1 0 122 84 Z M124 124 H164 V232 H124 Z\"/>\n"
                           "</g>\n")},
        {"inherit", square256("<g>\n"
                              "<path fill=\"#007ED8\" d=\"M40 24 H80 V148 H168 V104 L232 168 L168 232 V188 H40 Z\"/>\n"
                              "</g>\n")},
        {"misc", square288("<g>\n"
                           "<path fill=\"#B4B4B4\" d=\"M48 128 A24 24 0 1 0 96 128 A24 24 0 1 0 48 128 Z "
                           "M120 128 A24 24 0 1 0 168 128 A24 24 0 1 0 120 128 Z "
                           "M192 128 A24 24 0 1 0 240 128 A24 24 0 1 0 192 128 Z\"/>\n"
                           "</g>\n"
                           "<rect fill=\"#B4B4B4\" x=\"40\" y=\"192\" width=\"208\" height=\"24\"/>\n")},
        {"node-help", help()},
        {"output-link", square224("<g>\n"
                                  "<path fill=\"#666666\" fill-rule=\"evenodd\" d=\"M24 112 A40 40 0 1 1 104 112 "
                                  "A40 40 0 1 1 24 112 Z M44 112 A20 20 0 1 0 84 112 A20 20 0 1 0 44 112 Z\"/>\n"
                                  "<path fill=\"#666666\" d=\"M112 100 H152 V72 L204 112 L152 152 V124 H112 Z\"/>\n"
                                  "</g>\n")},
        {"remove", square224("<g>\n"
                             "<path fill=\"#D50000\" fill-rule=\"evenodd\" d=\"" TQ_CIRCLE_224
                             "M60 100 H164 V124 H60 Z\"/>\n"
                             "</g>\n")},
        {"visible", square256("<g>\n"
                              "<path fill=\"#F7DA6D\" fill-rule=\"evenodd\" d=\"" TQ_EYE "\"/>\n"
                              "</g>\n")},
        {"x", square224("<g>\n"
                        "<path fill=\"#A10000\" d=\"M32 56 L56 32 L112 88 L168 32 L192 56 L136 112 L192 168 "
                        "L168 192 L112 136 L56 192 L32 168 L88 112 Z\"/>\n"
                        "</g>\n")},
    };

    ds::HashMap<String, String> table;
    for (Icon const& icon : icons)
        table.set(String(icon.name), icon.svg);
    return table;
}

#undef TQ_QUESTION_MARK
#undef TQ_CIRCLE_288
#undef TQ_CIRCLE_224
#undef TQ_EYE
#undef TQ_TRAY

// Made at load by the initialiser below, and on first use should another
// unit's initialiser ask earlier.
[[maybe_unused]] bool const s_loaded = (impl::iconTable(), impl::missingSvgIcon(), true);

} // namespace

namespace impl {

// The table is a function-local static, so whoever calls first builds it, even an initialiser in
// another unit that runs before this one's. A plain namespace-level table could still be
// unconstructed at that moment.
ds::HashMap<String, String> const& iconTable()
{
    static ds::HashMap<String, String> const table = buildTable();
    return table;
}

// Kept outside the table so that svgIconNames does not list it and no name is reserved for it.
// Being a static, it can be returned by reference.
String const& missingSvgIcon()
{
    // The hook ends at y = 200 and the dot starts at y = 222, so the two outlines never overlap
    // and no fill-rule is needed.
    static String const fallback = square288(
        "<g>\n"
        "<path fill=\"#B6B6B6\" d=\"M72 104 A72 72 0 0 1 216 104 C216 140 168 152 164 180 V200 H124 V172 "
        "C124 132 176 128 176 104 A32 32 0 0 0 112 104 Z M122 244 A22 22 0 1 0 166 244 A22 22 0 1 0 122 244 Z\"/>\n"
        "</g>\n");
    return fallback;
}

} // namespace impl

StringVector svgIconNames()
{
    // The keys come in the map's own order, which says nothing useful to a caller, so they are
    // sorted here. The sort works on this local list and leaves the table alone.
    ds::Vector<String> names = impl::iconTable().keys();
    std::sort(names.begin(), names.end(), [](String const& a, String const& b) { return a < b; });
    return StringVector(names);
}

String svgIcon(String name)
{
    // findNode gives null for an unknown name, an empty one included, and adds nothing to the
    // table, which must stay unchanged while other threads read it.
    auto const* node = impl::iconTable().findNode(name);
    return node ? node->value : impl::missingSvgIcon();
}

} // namespace tq::icons
