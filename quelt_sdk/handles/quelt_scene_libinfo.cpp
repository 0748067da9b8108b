#include "quelt_sdk/handles/quelt_scene_libinfo.h"

#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/handles/svg.h"

namespace tq::quelt_sdk {

LibInfo::~LibInfo() = default;

bool LibInfo::load(String path)
{
    return m_ptr && m_ptr->load(path);
}

bool LibInfo::ok() const
{
    return m_ptr && m_ptr->ok();
}

String LibInfo::status() const
{
    return m_ptr ? m_ptr->status() : String();
}

String LibInfo::summary(Scene scene) const
{
    return m_ptr ? m_ptr->summary(scene.get()) : String();
}

String LibInfo::name() const
{
    return m_ptr ? m_ptr->name() : String();
}

String LibInfo::author() const
{
    return m_ptr ? m_ptr->author() : String();
}

String LibInfo::description() const
{
    return m_ptr ? m_ptr->description() : String();
}

String LibInfo::url() const
{
    return m_ptr ? m_ptr->url() : String();
}

String LibInfo::prefix() const
{
    return m_ptr ? m_ptr->prefix() : String();
}

String LibInfo::version() const
{
    return m_ptr ? m_ptr->version() : String();
}

String LibInfo::sdkVersion() const
{
    return m_ptr ? m_ptr->sdkVersion() : String();
}

String LibInfo::id() const
{
    return m_ptr ? m_ptr->id() : String();
}

String LibInfo::file() const
{
    return m_ptr ? m_ptr->file() : String();
}

String LibInfo::libPath() const
{
    return m_ptr ? m_ptr->libPath() : String();
}

String LibInfo::libHash() const
{
    return m_ptr ? m_ptr->libHash() : String();
}

String LibInfo::qndText() const
{
    return m_ptr ? m_ptr->qndText() : String();
}

String LibInfo::svgIcon() const
{
    return m_ptr ? m_ptr->svgIcon() : String();
}

Svg LibInfo::renderSvg(int xres, int yres, unsigned int bg, bool bgr) const
{
    // The icon comes with no reference: the handle made here takes the
    // first, so the icon lives as long as the returned Svg and its copies.
    // An empty handle answers an empty Svg, not a default one, which would
    // own a blank icon of its own.
    return m_ptr ? Svg(m_ptr->renderSvg(xres, yres, bg, bgr)) : Svg(static_cast<interfaces::ISvg*>(nullptr));
}

} // namespace tq::quelt_sdk
