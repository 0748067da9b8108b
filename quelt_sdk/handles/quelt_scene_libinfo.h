#pragma once

// The host's view of one loaded node library: the core definition document
// or an extra library found at run time. Handles come from the scene and
// from Node::libInfo(); a host cannot make a library record itself.
//
// An empty handle calls nothing and answers false, empty texts and an empty
// Svg.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API LibInfo : public RefersTo<interfaces::ILibInfo> {
public:
    LibInfo() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit LibInfo(interfaces::ILibInfo* info) noexcept : RefersTo(info) {}
    LibInfo(LibInfo const&) noexcept = default;
    LibInfo(LibInfo&&) noexcept = default;
    LibInfo& operator=(LibInfo const&) noexcept = default;
    LibInfo& operator=(LibInfo&&) noexcept = default;
    ~LibInfo() override;

    // Loads the library at a file path; the reason of a failure is in status().
    bool load(String path);
    bool ok() const;
    String status() const;
    // Several lines about the library, with the types it defines in the scene.
    String summary(Scene scene) const;

    String name() const;
    String author() const;
    String description() const;
    String url() const;
    String prefix() const; // empty for the core library
    String version() const;
    String sdkVersion() const;
    String id() const;
    String file() const;
    String libPath() const;
    String libHash() const;
    String qndText() const; // empty for the core library
    String svgIcon() const;
    // The library's icon rasterised into a new Svg that belongs to the result.
    Svg renderSvg(int xres, int yres, unsigned int bg, bool bgr) const;
};

} // namespace tq::quelt_sdk
