#pragma once

// The SVG rasteriser object behind the Svg handle. Made with no reference by
// impl_createSvg(); the first handle owns it. It takes no lock: one thread
// uses an object at a time.

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/svg.h"
#include "quelt_sdk/svg/svg_render.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tq::quelt_sdk::impl {

class Svg : public interfaces::ISvg {
public:
    Svg() = default;
    ~Svg() override;

    Svg(Svg const&) = delete;
    Svg& operator=(Svg const&) = delete;

    void incRef() override;
    void decRef() override;

    bool render(int xres, int yres, String svg, unsigned int bg, bool bgr) override;
    void clear() override;
    String svg() const override { return m_svg; }
    bool ok() const override { return m_ok; }
    String status() const override { return m_status; }
    int xres() const override { return m_bitmap.width; }
    int yres() const override { return m_bitmap.height; }
    BufRef buf() const override;
    unsigned int bg() const override { return m_bg; }
    bool bgr() const override { return m_bgr; }
    bool swapRB() override;
    unsigned int getPixel(int x, int y) const override;
    bool write(String path) const override;

private:
    std::atomic<std::uint32_t> m_refCount{0};
    String m_svg;    // the text of the last render, without a byte-order mark
    bool m_ok = false;
    String m_status; // why the last render failed; empty after success
    std::uint32_t m_bg = 0; // 0xRRGGBBAA
    bool m_bgr = false;
    // Kept from the last successful parse until the next clear().
    std::unique_ptr<SvgDocument> m_document;
    // Rows from the top, 4 bytes a pixel, straight colour: B, G, R, A in
    // memory, or R, G, B, A when m_bgr is set.
    SvgBitmap m_bitmap;
};

} // namespace tq::quelt_sdk::impl
