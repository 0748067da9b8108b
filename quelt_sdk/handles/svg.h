#pragma once

#include "core/containers/tq_bufref.h"
#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/svg.h"

namespace tq::quelt_sdk {

// An SVG rasteriser. Unlike the other handles, a default-made Svg is not
// empty: it owns a new blank object. An empty Svg comes only from wrapping a
// null result (an icon that could not be made) or copying such a handle. An
// empty handle answers false, sizes of -1, zero numbers and empty texts.
//
// There is deliberately no move: a moved-from Svg would be empty, which no
// other way of using the class produces.
class TQ_API Svg : public RefersTo<interfaces::ISvg> {
public:
    Svg();
    // Takes its own reference; a new icon made for the caller (count 0) thus
    // belongs to this handle and its copies.
    explicit Svg(interfaces::ISvg* svg) noexcept : RefersTo(svg) {}
    Svg(Svg const&) noexcept = default;
    Svg& operator=(Svg const&) noexcept = default;
    ~Svg() override;

    bool render(int xres, int yres, String svg, unsigned int bg, bool bgr);
    void clear();
    String svg() const;
    bool ok() const;
    String status() const;
    int xres() const;
    int yres() const;
    BufRef buf() const;
    unsigned int bg() const;
    bool bgr() const;
    bool swapRB();
    unsigned int getPixel(int x, int y) const;
    bool write(String path) const;
};

} // namespace tq::quelt_sdk
