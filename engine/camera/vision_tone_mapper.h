#pragma once

// The perception-based mapper behind the vision tone operator: adaptation to
// the display white in a cone-response (LMS) space, a vibrance scale on the
// chromatic part of the cone responses, an S-shaped compression of each
// response, conversion to a linear RGB output space, and a gamut step that
// brings colours outside the RGB unit cube back along the line to a grey of the
// same level. Generic in the scalar type; the engine uses float.
//
// These templates report impossible inputs (a degenerate colour space, a
// singular matrix, a white of chromaticity y = 0) with std::runtime_error. The
// inputs the engine gives them never cause one; the operator wrapping them
// still catches, so nothing escapes to the image threads.

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace visionTone {

template <class T>
struct CIE_xy_Chroma {
    T x, y;
};

template <class T>
struct CIE_XYZ_1931_Color {
    T X, Y, Z;
};

template <class T>
struct LMS_2006_Color {
    T L, M, S;
};

template <class T>
struct RGB_Color {
    T r, g, b;
};

namespace SimpleMatrix {

template <class T>
struct Vector3 {
    T v[3];
    T operator[](int i) const { return v[i]; }
};

// Row-major; a matrix times a colour applies each row to its components.
template <class T>
struct Matrix3x3 {
    T m[3][3];

    static Matrix3x3 identity() { return {{{T(1), T(0), T(0)}, {T(0), T(1), T(0)}, {T(0), T(0), T(1)}}}; }

    Matrix3x3 operator*(Matrix3x3 const& o) const
    {
        Matrix3x3 r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }
    Vector3<T> operator*(Vector3<T> const& v) const
    {
        return {{m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
                 m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]}};
    }
};

template <class T>
T determinant(Matrix3x3<T> const& a)
{
    auto const& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) + m[0][1] * (m[1][2] * m[2][0] - m[1][0] * m[2][2]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Adjugate over determinant.
template <class T>
Matrix3x3<T> inverse(Matrix3x3<T> const& a)
{
    T const det = determinant(a);
    if (det == T(0) || std::isnan(det))
        throw std::runtime_error("Matrix determinant is zero.");
    auto const& m = a.m;
    T const k = T(1) / det;
    Matrix3x3<T> r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    return r;
}

// With P the matrix of columns a, b, c: P diag(0, 1, 1) P^-1, the projector
// that drops the a-part of a vector written as alpha a + beta b + gamma c.
// Since P diag(1, 0, 0) P^-1 = a (row 0 of P^-1), and row 0 of P^-1 is
// (b x c) / det P, the result is I - a (b x c)^T / det P.
template <class T>
Matrix3x3<T> separator(Vector3<T> const& a, Vector3<T> const& b, Vector3<T> const& c)
{
    T const bc[3] = {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2], b[0] * c[1] - b[1] * c[0]};
    T const det = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
    if (det == T(0))
        throw std::runtime_error("Separator matrix not defined.");
    Matrix3x3<T> r = Matrix3x3<T>::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] -= a[i] * bc[j] / det;
    return r;
}

} // namespace SimpleMatrix

// XYZ to cone responses, rows applied to (X, Y, Z).
inline constexpr double xyzToLms2006[3][3] = {
    {0.21701, 0.835734, -0.0435106}, {-0.42998, 1.20389, 0.0862109}, {0.0, 0.0, 0.465792}};

// Cone responses of the white w at luminance 1.
template <class T>
LMS_2006_Color<T> whiteCones(CIE_xy_Chroma<T> const& w)
{
    if (w.y == T(0))
        throw std::runtime_error("Chroma cannot be converted.");
    T const X = w.x / w.y;
    T const Z = (T(1) - w.x - w.y) / w.y;
    double const v[3] = {double(X), 1.0, double(Z)};
    double lms[3];
    for (int i = 0; i < 3; ++i)
        lms[i] = xyzToLms2006[i][0] * v[0] + xyzToLms2006[i][1] * v[1] + xyzToLms2006[i][2] * v[2];
    return {T(lms[0]), T(lms[1]), T(lms[2])};
}

// Cone responses relative to those of the white w.
template <class T>
LMS_2006_Color<T> receptor(LMS_2006_Color<T> const& c, CIE_xy_Chroma<T> const& w)
{
    LMS_2006_Color<T> const white = whiteCones(w);
    return {c.L / white.L, c.M / white.M, c.S / white.S};
}

template <class T>
struct LinearRGBSpace {
    CIE_xy_Chroma<T> red, green, blue, white;
    SimpleMatrix::Matrix3x3<T> xyzToRgb;
    SimpleMatrix::Matrix3x3<T> rgbToXyz;

    LinearRGBSpace(CIE_xy_Chroma<T> r, CIE_xy_Chroma<T> g, CIE_xy_Chroma<T> b, CIE_xy_Chroma<T> w)
        : red(r), green(g), blue(b), white(w)
    {
        T const D = (b.x * (r.y - g.y) + g.x * (b.y - r.y) + r.x * (g.y - b.y)) * w.y;
        if (!(std::fabs(D) >= T(0.0001)))
            throw std::runtime_error("Color space is close to degenerate.");
        double const k = 1.0 / double(D);
        double const pr = double((g.y - b.y) * w.x + (b.y - w.y) * g.x + (w.y - g.y) * b.x) * k;
        double const pg = double((b.y - r.y) * w.x + (r.y - w.y) * b.x + (w.y - b.y) * r.x) * k;
        double const pb = double((r.y - g.y) * w.x + (g.y - w.y) * r.x + (w.y - r.y) * g.x) * k;
        double const cx[3] = {double(r.x), double(g.x), double(b.x)};
        double const cy[3] = {double(r.y), double(g.y), double(b.y)};
        double const cz[3] = {double(T(1) - r.x - r.y), double(T(1) - g.x - g.y), double(T(1) - b.x - b.y)};
        double const p[3] = {pr, pg, pb};
        for (int j = 0; j < 3; ++j) {
            rgbToXyz.m[0][j] = T(cx[j] * p[j]);
            rgbToXyz.m[1][j] = T(cy[j] * p[j]);
            rgbToXyz.m[2][j] = T(cz[j] * p[j]);
        }
        xyzToRgb = SimpleMatrix::inverse(rgbToXyz);
    }
};

template <class T>
class VisionToneMapper {
public:
    LinearRGBSpace<T> space;
    T exposure;
    T contrast;
    T vibrancy;
    SimpleMatrix::Matrix3x3<T> xyzToCone;
    SimpleMatrix::Matrix3x3<T> chromaSeparator;
    SimpleMatrix::Matrix3x3<T> xyzToConeVibrant;
    SimpleMatrix::Matrix3x3<T> coneToRgb;
    T whiteNorm;

    VisionToneMapper(LinearRGBSpace<T> const& s, T exposure_, T contrast_, T vibrance)
        : space(s), exposure(exposure_), contrast(contrast_), vibrancy(T(0))
    {
        // Each column of the cone matrix relative to the white: the white with
        // Y = 1 maps to (1, 1, 1).
        for (int j = 0; j < 3; ++j) {
            LMS_2006_Color<T> const col{T(xyzToLms2006[0][j]), T(xyzToLms2006[1][j]), T(xyzToLms2006[2][j])};
            LMS_2006_Color<T> const n = receptor(col, space.white);
            xyzToCone.m[0][j] = n.L;
            xyzToCone.m[1][j] = n.M;
            xyzToCone.m[2][j] = n.S;
        }
        T const third = T(1) / T(3);
        chromaSeparator = SimpleMatrix::separator(SimpleMatrix::Vector3<T>{{T(1), T(1), T(1)}},
                                                  SimpleMatrix::Vector3<T>{{T(0), third, -third}},
                                                  SimpleMatrix::Vector3<T>{{third, -third, T(0)}});
        LMS_2006_Color<T> const w = receptor(whiteCones(space.white), space.white);
        whiteNorm = T(3) / (w.L + w.M + w.S);
        setvibrancy(vibrance);
        coneToRgb = space.xyzToRgb * SimpleMatrix::inverse(xyzToCone);
    }

    // Keeps the mean of the three cone responses and scales their deviations
    // from it: 0 gives neutral colours, above 1 saturates.
    void setvibrancy(T v)
    {
        vibrancy = v;
        SimpleMatrix::Matrix3x3<T> s = SimpleMatrix::Matrix3x3<T>::identity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                s.m[i][j] += (v - T(1)) * chromaSeparator.m[i][j];
        xyzToConeVibrant = s * xyzToCone;
    }

    RGB_Color<T> operator()(CIE_XYZ_1931_Color<T> const& c) const
    {
        SimpleMatrix::Vector3<T> const lms = xyzToConeVibrant * SimpleMatrix::Vector3<T>{{c.X, c.Y, c.Z}};
        T const p = contrast * T(0.5);
        T resp[3];
        for (int i = 0; i < 3; ++i) {
            T const x = std::max(exposure * lms[i], T(0));
            T const xp = std::pow(x, p);
            T const f = xp / (xp + T(1));
            resp[i] = f * f;
        }
        SimpleMatrix::Vector3<T> const rgb = coneToRgb * SimpleMatrix::Vector3<T>{{resp[0], resp[1], resp[2]}};

        // The grey of the same level; the line from it towards the colour is
        // cut where it leaves the unit cube.
        T const grey = whiteNorm * T(0.33333334) * (resp[0] + resp[1] + resp[2]);
        T const q = std::isnan(grey) ? T(0) : std::min(std::max(grey, T(0)), T(1));
        T const d[3] = {rgb[0] - q, rgb[1] - q, rgb[2] - q};
        T t = T(1);
        for (int i = 0; i < 3; ++i) {
            if (d[i] == T(0))
                continue;
            T const t0 = -q / d[i];
            if (t0 >= T(0))
                t = std::min(t, t0);
            T const t1 = (T(1) - q) / d[i];
            if (t1 >= T(0))
                t = std::min(t, t1);
        }
        return {q + t * d[0], q + t * d[1], q + t * d[2]};
    }
};

} // namespace visionTone
