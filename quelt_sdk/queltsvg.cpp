/*
 * Holds one SVG text with its render settings, status and 32-bit pixel bitmap behind a
 * reference-counted object made by the exported factory. Each render first drops the previous
 * state through clear, then records the new text and a status. The pixel readers depend on that
 * state: swapRB and getPixel give up early unless the ok flag is set.
 */
#include "quelt_sdk/queltsvg.h"

#include "core/tq_logging.h"
#include "quelt_sdk/svg.h"

#include <algorithm>

extern "C" TQ_API tq::quelt_sdk::interfaces::ISvg* impl_createSvg()
{
    return new tq::quelt_sdk::impl::Svg();
}

namespace tq::quelt_sdk::impl {

Svg::~Svg()
{
    clear();
}

void Svg::incRef()
{
    m_refCount.fetch_add(1, std::memory_order_seq_cst);
}

void Svg::decRef()
{
    // fetch_sub returns the count before the decrement, so 1 means this call released the last
    // reference.
    if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
        delete this;
}

bool Svg::render(int xres, int yres, String svg, unsigned int bg, bool bgr)
{
    // An empty text renders the previous one again, so it is read before clearing.
    String const text = svg.isEmpty() ? m_svg : svg;
    // Must precede the assignments below, since it resets the background and channel order too.
    clear();
    m_svg = text.removeUtf8Bom();
    m_bg = bg;
    m_bgr = bgr;
    if (m_svg.isEmpty()) {
        m_status = "The given SVG text was blank.";
        return false;
    }
    // No document reader is linked yet, so no text can be parsed.
    (void)xres;
    (void)yres;
    m_status = "Failed to parse the SVG text.";
    return false;
}

void Svg::clear()
{
    m_svg = String();
    m_ok = false;
    m_status = String();
    m_bg = 0;
    m_bgr = false;
    m_width = 0;
    m_height = 0;
    // Swapping with a temporary frees the memory, which vector::clear would keep as capacity.
    std::vector<std::uint32_t>().swap(m_pixels);
}

BufRef Svg::buf() const
{
    BufRef view;
    view.type = DataType::Rgba8;
    view.stride = 4;
    if (!m_pixels.empty()) {
        // Borrowed from the bitmap: the next clear or render leaves it dangling.
        view.ptr = const_cast<std::uint32_t*>(m_pixels.data());
        view.count = static_cast<uint64_t>(m_width) * static_cast<uint64_t>(m_height);
    }
    return view;
}

bool Svg::swapRB()
{
    if (!m_ok)
        return false;
    for (std::uint32_t& p : m_pixels)
        p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    m_bgr = !m_bgr;
    return true;
}

unsigned int Svg::getPixel(int x, int y) const
{
    if (!m_ok)
        return 0;
    // Outside coordinates read the nearest edge pixel: in a 4 by 3 bitmap, (9, 1) becomes (3, 1),
    // index 7.
    x = std::clamp(x, 0, m_width - 1);
    y = std::clamp(y, 0, m_height - 1);
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
}

bool Svg::write(String path) const
{
    if (!path.endsWith(".png", true)) {
        logError("Svg::write currently supports writing to PNG only.");
        return false;
    }
    if (!m_ok) {
        logError("Svg::write cannot be called when ok()==false. [status: %s]", m_status.buf());
        return false;
    }
    // Unreachable until bitmaps can be rendered; the PNG encoder comes with them.
    return false;
}

} // namespace tq::quelt_sdk::impl
