#include "quelt_sdk/svg/queltsvg.h"

#include "quelt_sdk/svg/svg_dash_bound.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/svg.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

extern "C" TQ_API tq::quelt_sdk::interfaces::ISvg* impl_createSvg()
{
    return new tq::quelt_sdk::impl::Svg();
}

namespace tq::quelt_sdk::impl {

namespace {

// Exchanges the first and third byte of every pixel: R, G, B, A <-> B, G, R, A.
void exchangeRedBlue(SvgBitmap& bitmap) noexcept
{
    unsigned char* p = bitmap.bytes();
    unsigned char* const end = p + 4 * bitmap.pixels.size();
    for (; p != end; p += 4)
        std::swap(p[0], p[2]);
}

} // namespace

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
    if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
        delete this;
}

bool Svg::render(int xres, int yres, String svg, unsigned int bg, bool bgr)
{
    // An empty text renders the previous one again, so it is read before clearing.
    String const text = svg.isEmpty() ? m_svg : svg;
    clear();
    m_svg = text.removeUtf8Bom();
    m_bg = bg;
    m_bgr = bgr;
    if (m_svg.isEmpty()) {
        m_status = "The given SVG text was blank.";
        return false;
    }
    // Before the rasteriser, which cuts every dash of a stroke at once.
    if (std::string const problem = svgDashProblem(std::string_view(m_svg.buf(), m_svg.len())); !problem.empty()) {
        m_status = String(problem.c_str());
        return false;
    }
    m_document = SvgDocument::loadFromData(m_svg.buf(), m_svg.len());
    if (!m_document) {
        m_status = "Failed to parse the SVG text.";
        return false;
    }
    // Small requests still give a usable icon: never below 10 x 10.
    m_bitmap = m_document->renderToBitmap(std::max(xres, 10), std::max(yres, 10), bg);
    if (m_bitmap.isNull()) {
        m_status = "The rendered SVG bitmap is null.";
        return false;
    }
    if (m_bitmap.width < 1) {
        m_status = "The rendered SVG bitmap is zero-width.";
        return false;
    }
    if (m_bitmap.height < 1) {
        m_status = "The rendered SVG bitmap is zero-height.";
        return false;
    }
    if (m_bitmap.pixels.size() < static_cast<std::size_t>(m_bitmap.width) * static_cast<std::size_t>(m_bitmap.height)) {
        m_status = "The rendered SVG bitmap has no data.";
        return false;
    }
    m_ok = true;
    m_status = String();
    // The renderer hands out R, G, B, A; the default layout is B, G, R, A.
    if (!bgr)
        exchangeRedBlue(m_bitmap);
    return true;
}

void Svg::clear()
{
    m_svg = String();
    m_ok = false;
    m_status = String();
    m_bg = 0;
    m_bgr = false;
    m_document.reset();
    m_bitmap = SvgBitmap();
}

BufRef Svg::buf() const
{
    BufRef view;
    view.type = DataType::Rgba8;
    view.stride = 4;
    if (!m_bitmap.isNull()) {
        view.ptr = const_cast<std::uint32_t*>(m_bitmap.pixels.data());
        view.count = static_cast<uint64_t>(m_bitmap.width) * static_cast<uint64_t>(m_bitmap.height);
    }
    return view;
}

bool Svg::swapRB()
{
    if (!m_ok)
        return false;
    exchangeRedBlue(m_bitmap);
    m_bgr = !m_bgr;
    return true;
}

unsigned int Svg::getPixel(int x, int y) const
{
    if (!m_ok)
        return 0;
    x = std::clamp(x, 0, m_bitmap.width - 1);
    y = std::clamp(y, 0, m_bitmap.height - 1);
    // The first byte in memory is the least significant, on any host.
    std::size_t const index = static_cast<std::size_t>(y) * static_cast<std::size_t>(m_bitmap.width) + static_cast<std::size_t>(x);
    unsigned char const* p = m_bitmap.bytes() + 4 * index;
    return unsigned{p[0]} | unsigned{p[1]} << 8 | unsigned{p[2]} << 16 | unsigned{p[3]} << 24;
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
    // The file gets the colours as they are meant, in either byte order,
    // and the bitmap stays as it is.
    return writeSvgBitmapPng(m_bitmap, m_bgr, path);
}

} // namespace tq::quelt_sdk::impl
