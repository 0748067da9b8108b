#include "engine/camera/camera.h"

#include <cmath>

namespace tq::quelt {

Camera::Camera() = default;

// The sensor goes first, then the lens node and the path (reverse order of
// the fields).
Camera::~Camera() = default;

double Camera::onPdfInverseLensPoint() const
{
    return 1.0 / onPdfLensPoint();
}

namespace {

// 2^(ev + log2(iso / 100)): the light an exposure of `ev` at ISO 100 admits,
// scaled to the sensor's sensitivity.
double exposureAt(double iso, double ev)
{
    return std::exp((std::log(iso * 0.01) * 1.4426950408889634 + ev) * 0.6931471805599453);
}

} // namespace

double Camera::ComputeShutter(double fStop, double iso, double ev)
{
    return exposureAt(iso, ev) / (fStop * fStop);
}

double Camera::ComputeFStop(double shutter, double iso, double ev)
{
    return std::sqrt(exposureAt(iso, ev) / shutter);
}

double Camera::ComputeIso(double shutter, double fStop, double ev)
{
    return shutter * 100.0 * fStop * fStop / std::exp(ev * 0.6931471805599453);
}

} // namespace tq::quelt
