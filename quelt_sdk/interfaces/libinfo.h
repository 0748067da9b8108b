#pragma once

// A loaded node library: the core definition document or an extra library.
// The slot order below is a binary interface.

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk::interfaces {

class ILibInfo : public IRefCounted {
public:
    virtual bool load(String path) = 0;
    virtual bool ok() const = 0;
    virtual String status() const = 0;
    virtual String summary(IScene const* scene) const = 0;
    virtual String name() const = 0;
    virtual String author() const = 0;
    virtual String description() const = 0;
    virtual String url() const = 0;
    virtual String prefix() const = 0; // the start of its procedure names
    virtual String version() const = 0;
    virtual String sdkVersion() const = 0;
    virtual String id() const = 0;
    virtual String file() const = 0;
    virtual String libPath() const = 0;
    virtual String libHash() const = 0;
    virtual String qndText() const = 0;
    virtual String svgIcon() const = 0;
    // A new icon object with no reference yet: the first handle owns it.
    virtual ISvg* renderSvg(int xres, int yres, unsigned int bg, bool bgr) const = 0;
};

} // namespace tq::quelt_sdk::interfaces
