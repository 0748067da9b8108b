/*
 * Forwards every Svg operation to the ISvg object that the handle refers to. The default
 * constructor creates that object at once, while the forwarding methods test m_ptr first, so a
 * handle wrapped around null answers with a fixed fallback value.
 */
#include "quelt_sdk/handles/svg.h"

namespace tq::quelt_sdk {

Svg::Svg() : RefersTo(impl_createSvg()) {}

Svg::~Svg() = default;

bool Svg::render(int xres, int yres, String svg, unsigned int bg, bool bgr)
{
    return m_ptr && m_ptr->render(xres, yres, svg, bg, bgr);
}

void Svg::clear()
{
    if (m_ptr)
        m_ptr->clear();
}

String Svg::svg() const
{
    return m_ptr ? m_ptr->svg() : String();
}

bool Svg::ok() const
{
    return m_ptr && m_ptr->ok();
}

String Svg::status() const
{
    return m_ptr ? m_ptr->status() : String();
}

int Svg::xres() const
{
    return m_ptr ? m_ptr->xres() : -1;
}

int Svg::yres() const
{
    return m_ptr ? m_ptr->yres() : -1;
}

BufRef Svg::buf() const
{
    return m_ptr ? m_ptr->buf() : BufRef();
}

unsigned int Svg::bg() const
{
    return m_ptr ? m_ptr->bg() : 0u;
}

bool Svg::bgr() const
{
    return m_ptr && m_ptr->bgr();
}

bool Svg::swapRB()
{
    return m_ptr && m_ptr->swapRB();
}

// An answer of 0 does not prove the handle empty, since a pixel can hold 0 too.
unsigned int Svg::getPixel(int x, int y) const
{
    return m_ptr ? m_ptr->getPixel(x, y) : 0u;
}

bool Svg::write(String path) const
{
    return m_ptr && m_ptr->write(path);
}

} // namespace tq::quelt_sdk
