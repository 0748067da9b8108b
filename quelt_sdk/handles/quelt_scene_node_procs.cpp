// The node handle's node library, procedures and data, icons, help page,
// mesh check, point cloud, serialization and cloning.

#include "quelt_sdk/handles/quelt_scene_node.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_libinfo.h"
#include "quelt_sdk/handles/svg.h"
#include "quelt_sdk/svg/missing_icon.h"

namespace tq::quelt_sdk {

// ---- Node library, procedures and data --------------------------------------------------------

LibInfo Node::libInfo() const
{
    return m_ptr ? LibInfo(m_ptr->libInfo()) : LibInfo();
}

String Node::libPath() const
{
    return m_ptr ? m_ptr->libPath() : String();
}

String Node::libID() const
{
    return m_ptr ? m_ptr->libID() : String();
}

bool Node::hasNodeInit() const
{
    return m_ptr && m_ptr->hasNodeInit();
}

bool Node::hasNodePrep() const
{
    return m_ptr && m_ptr->hasNodePrep();
}

bool Node::hasNodeEval() const
{
    return m_ptr && m_ptr->hasNodeEval();
}

bool Node::hasNodeModify() const
{
    return m_ptr && m_ptr->hasNodeModify();
}

bool Node::hasNodeChanged() const
{
    return m_ptr && m_ptr->hasNodeChanged();
}

bool Node::hasNodeFree() const
{
    return m_ptr && m_ptr->hasNodeFree();
}

bool Node::nodePrep()
{
    return m_ptr && m_ptr->nodePrep();
}

bool Node::nodeModify(interfaces::ModifyFlags* flags, Node target)
{
    return m_ptr && m_ptr->nodeModify(flags, target.get());
}

bool Node::nodeChanged(Input input)
{
    return m_ptr && m_ptr->nodeChanged(input.get());
}

void* Node::data() const
{
    return m_ptr ? m_ptr->data() : nullptr;
}

// ---- Icons, documentation, checks and copies ------------------------------------------------

// A host showing a list of nodes wants a picture even for a slot that holds
// none, unless it asked for the node's own icon only.
String Node::svgIcon(bool ownOnly) const
{
    if (m_ptr)
        return m_ptr->svgIcon(ownOnly);
    return ownOnly ? String() : s_missingSvgIcon.removeUtf8Bom();
}

// The node makes the icon with no reference: this handle's is its first.
Svg Node::renderSvg(int xres, int yres, unsigned int bg, bool bgr) const
{
    return m_ptr ? Svg(m_ptr->renderSvg(xres, yres, bg, bgr)) : Svg(static_cast<interfaces::ISvg*>(nullptr));
}

String Node::htmlHelp(bool standalone, String unused) const
{
    return m_ptr ? m_ptr->htmlHelp(standalone, unused) : String();
}

String Node::checkMesh() const
{
    return m_ptr ? m_ptr->checkMesh() : String();
}

unsigned long long Node::pointCloudCount() const
{
    return m_ptr ? m_ptr->pointCloudCount() : 0ull;
}

BufRef Node::pointCloud(double fraction, long long maxCount)
{
    return m_ptr ? m_ptr->pointCloud(fraction, maxCount) : BufRef();
}

String Node::serialize(bool withDeps, bool withDefaults) const
{
    return m_ptr ? m_ptr->serialize(withDeps, withDefaults) : String();
}

Node Node::clone(bool deep)
{
    return m_ptr ? Node(m_ptr->clone(deep)) : Node();
}

} // namespace tq::quelt_sdk
