#pragma once

// A view of an image somebody else owns (the film, the engine): its size, a
// pixel region and pointers to 8-bit RGBA and float RGB pixels. Handles share
// one record; no handle ever owns or frees the pixels, which must outlive
// every handle that points at them. Test isValid() before reading pixels.

#include "core/tq_export.h"
#include "core/math/tq_math.h"
#include "core/containers/tq_refcounted.h"

namespace tq::quelt_sdk {

class TQ_API Image : public RefersTo<IRefCounted> {
public:
    // Every constructor makes a new record, so a handle always refers to one.
    Image();
    Image(unsigned long long width, unsigned long long height, math::RgbaT<unsigned char>* rgba8,
          math::RgbT<float>* rgbf);
    Image(unsigned long long width, unsigned long long height, math::RegionT<int> region,
          math::RgbaT<unsigned char>* rgba8, math::RgbT<float>* rgbf);
    Image(Image const&) noexcept = default;
    Image& operator=(Image const&) noexcept = default;
    ~Image() override;

    unsigned long long width() const;
    unsigned long long height() const;
    math::RegionT<int> region() const; // all zero when the producer gave none
    // What the pixels hold is the producer's to say; the engine's observer
    // images are described at EngineObserver::onImage (engine.h): linear
    // unless the display transform is enabled.
    math::RgbaT<unsigned char>* rgba8() const;
    math::RgbT<float>* rgbf() const;
    // Both sizes above 0 and both pixel pointers set.
    bool isValid() const;
};

} // namespace tq::quelt_sdk
