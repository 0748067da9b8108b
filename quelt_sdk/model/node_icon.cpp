// A node's icon, its help page and the node library that defines its type.

#include "quelt_sdk/model/node.h"

#include "quelt_sdk/html/htmldoc.h"
#include "quelt_sdk/svg/icons.h"
#include "quelt_sdk/interfaces/libinfo.h"
#include "quelt_sdk/svg/missing_icon.h"
#include "quelt_sdk/interfaces/svg.h"

namespace tq::quelt_sdk::impl {

String const s_missingSvgIcon(kMissingSvgIconText);

interfaces::ILibInfo* Node::libInfo() const
{
    return m_libInfo.get();
}

String Node::libPath() const
{
    return m_libInfo ? m_libInfo.get()->libPath() : String();
}

String Node::libID() const
{
    return m_libInfo ? m_libInfo.get()->id() : String();
}

// The type's own icon; else the built-in icon of the first base, in stored
// order, that has one; else the question mark. The type's own name is not
// looked up among the built-in icons: the core library's loading already
// gave its types those.
String Node::svgIcon(bool ownOnly) const
{
    String const own = m_svgIcon.removeUtf8Bom();
    if (!own.isEmpty() || ownOnly)
        return own;
    for (String const& base : m_bases) {
        String const icon = impl_findQueltSvg(base).removeUtf8Bom();
        if (!icon.isEmpty())
            return icon;
    }
    return s_missingSvgIcon.removeUtf8Bom();
}

interfaces::ISvg* Node::renderSvg(int xres, int yres, unsigned int bg, bool bgr) const
{
    interfaces::ISvg* const svg = impl_createSvg();
    if (svg)
        svg->render(xres, yres, svgIcon(false), bg, bgr);
    return svg;
}

String Node::htmlHelp(bool standalone, String) const
{
    return QndHtmlWriter::nodeHtml(quelt_sdk::Node(const_cast<Node*>(this)), standalone);
}

} // namespace tq::quelt_sdk::impl
