#pragma once

// An SVG rasteriser object: SVG text in, an RGBA bitmap out. The slot order
// below is a binary interface.

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_refcounted.h"
#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <cstdint>

namespace tq::quelt_sdk::interfaces {

class ISvg : public IRefCounted {
public:
    // Clears, then renders svg (the stored text when svg is empty) at no less
    // than 10 x 10 pixels over bg; bgr chooses the channel order. False, with
    // the reason in status(), on failure.
    virtual bool render(int xres, int yres, String svg, unsigned int bg, bool bgr) = 0;
    virtual void clear() = 0; // forgets text, bitmap and status
    virtual String svg() const = 0;
    virtual bool ok() const = 0; // a bitmap was rendered
    virtual String status() const = 0;
    virtual int xres() const = 0;
    virtual int yres() const = 0;
    virtual BufRef buf() const = 0; // the pixels: Rgba8 elements, stride 4
    virtual unsigned int bg() const = 0;
    virtual bool bgr() const = 0;
    virtual bool swapRB() = 0;
    virtual unsigned int getPixel(int x, int y) const = 0; // coordinates clamped
    virtual bool write(String path) const = 0;            // PNG only
};

} // namespace tq::quelt_sdk::interfaces

// A new blank rasteriser object with no reference yet: the caller takes the first.
extern "C" TQ_API tq::quelt_sdk::interfaces::ISvg* impl_createSvg();
