#include "quelt_sdk/svg/svg_render.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>

namespace tq::quelt_sdk::impl {

namespace {

// Lengths in inches, centimetres and the like become pixels at the CSS
// resolution, the one icon artwork is drawn for.
constexpr double kPixelsPerInch = 96.0;

// Cairo keeps pixels premultiplied in native 32-bit words 0xAARRGGBB.
inline void unpremultiply(std::uint32_t word, unsigned char* rgba) noexcept
{
    unsigned const a = word >> 24;
    if (a == 0) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
        return;
    }
    auto straight = [a](unsigned c) -> unsigned char {
        unsigned const v = (c * 255u + a / 2u) / a;
        return static_cast<unsigned char>(v > 255u ? 255u : v);
    };
    rgba[0] = straight((word >> 16) & 0xFFu);
    rgba[1] = straight((word >> 8) & 0xFFu);
    rgba[2] = straight(word & 0xFFu);
    rgba[3] = static_cast<unsigned char>(a);
}

// The inverse of unpremultiply: applied to its output it gives back the
// premultiplied word exactly, so a rendered bitmap written as PNG loses
// nothing.
inline std::uint32_t premultiply(unsigned r, unsigned g, unsigned b, unsigned a) noexcept
{
    auto mul = [a](unsigned c) { return (c * a + 127u) / 255u; };
    return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

} // namespace

struct SvgDocument::Handle {
    RsvgHandle* rsvg = nullptr;
};

SvgDocument::SvgDocument(Handle* handle) : m_handle(handle) {}

SvgDocument::~SvgDocument()
{
    if (m_handle) {
        g_object_unref(m_handle->rsvg);
        delete m_handle;
    }
}

std::unique_ptr<SvgDocument> SvgDocument::loadFromData(char const* data, std::size_t size)
{
    if (!data || size == 0)
        return nullptr;
    GError* error = nullptr;
    // The handle has no base location, so the parser refuses every reference
    // to another file; the XML parser's safety limits stay on.
    RsvgHandle* rsvg = rsvg_handle_new_from_data(reinterpret_cast<guint8 const*>(data), size, &error);
    if (error)
        g_error_free(error);
    if (!rsvg)
        return nullptr;
    rsvg_handle_set_dpi(rsvg, kPixelsPerInch);

    std::unique_ptr<SvgDocument> doc(new SvgDocument(new Handle{rsvg}));
    double w = 0.0;
    double h = 0.0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(rsvg, &w, &h)) {
        // Relative or missing width and height: the view box alone gives the
        // drawing its size.
        gboolean hasViewBox = FALSE;
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(rsvg, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
        w = hasViewBox ? viewBox.width : 0.0;
        h = hasViewBox ? viewBox.height : 0.0;
    }
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h))
        w = h = 0.0;
    doc->m_width = w;
    doc->m_height = h;
    return doc;
}

SvgBitmap SvgDocument::renderToBitmap(int width, int height, std::uint32_t bg) const
{
    SvgBitmap bitmap;
    if (m_width <= 0.0 || m_height <= 0.0 || width < 1 || height < 1)
        return bitmap;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return bitmap;
    }
    cairo_t* cr = cairo_create(surface);
    if (bg != 0) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, ((bg >> 24) & 0xFFu) / 255.0, ((bg >> 16) & 0xFFu) / 255.0,
                              ((bg >> 8) & 0xFFu) / 255.0, (bg & 0xFFu) / 255.0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    // Drawn at its own size into a context scaled on each axis apart: the
    // drawing fills the bitmap whatever the two aspect ratios are, where a
    // viewport of the bitmap's size would letterbox it.
    cairo_scale(cr, width / m_width, height / m_height);
    RsvgRectangle const viewport{0.0, 0.0, m_width, m_height};
    GError* error = nullptr;
    bool const drawn = rsvg_handle_render_document(m_handle->rsvg, cr, &viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    unsigned char const* data = cairo_image_surface_get_data(surface);
    if (drawn && data) {
        int const stride = cairo_image_surface_get_stride(surface);
        bitmap.width = width;
        bitmap.height = height;
        bitmap.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        unsigned char* out = bitmap.bytes();
        for (int y = 0; y < height; ++y) {
            auto const* row = reinterpret_cast<std::uint32_t const*>(data + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < width; ++x, out += 4)
                unpremultiply(row[x], out);
        }
    }
    cairo_surface_destroy(surface);
    return bitmap;
}

bool writeSvgBitmapPng(SvgBitmap const& bitmap, bool bgr, String const& path)
{
    if (bitmap.isNull() || bitmap.width < 1 || bitmap.height < 1)
        return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int const stride = cairo_image_surface_get_stride(surface);
    int const red = bgr ? 0 : 2;
    int const blue = 2 - red;
    unsigned char const* in = bitmap.bytes();
    for (int y = 0; y < bitmap.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < bitmap.width; ++x, in += 4)
            row[x] = premultiply(in[red], in[1], in[blue], in[3]);
    }
    cairo_surface_mark_dirty(surface);
    bool const ok = cairo_surface_write_to_png(surface, path.buf()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace tq::quelt_sdk::impl
