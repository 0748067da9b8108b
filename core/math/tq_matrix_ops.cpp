#include "core/math/tq_matrix_ops.h"

#include <cmath>
#include <cstring>

namespace tq::math {

namespace {

// One combined sine-and-cosine call per angle.
inline void sinCos(double a, double& s, double& c) noexcept { ::sincos(a, &s, &c); }
inline void sinCos(float a, float& s, float& c) noexcept { ::sincosf(a, &s, &c); }

// 3x3 product written out as its nine sums, same operand order as the 4x4 one.
template <typename T>
MatT<3, T> mul3(MatT<3, T> const& a, MatT<3, T> const& b) noexcept
{
    MatT<3, T> r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[3 * i + j] = a.m[j] * b.m[3 * i] + a.m[3 + j] * b.m[3 * i + 1] + a.m[6 + j] * b.m[3 * i + 2];
    return r;
}

template <std::size_t N, typename T>
MatT<N, T> mul(MatT<N, T> const& a, MatT<N, T> const& b) noexcept
{
    if constexpr (N == 3)
        return mul3(a, b);
    else
        return a * b;
}

// Right-handed rotations about one axis, placed in a copy of the identity.
// Elements are addressed by row and column so one form serves 3x3 and 4x4.
template <std::size_t N, typename T>
MatT<N, T> axisRotation(int axis, T angle) noexcept
{
    T s, c;
    sinCos(angle, s, c);
    MatT<N, T> r = MatT<N, T>::identity;
    int const a = (axis + 1) % 3; // the two axes the rotation turns into each other
    int const b = (axis + 2) % 3;
    r.at(a, a) = c;
    r.at(b, a) = s;
    r.at(a, b) = -s;
    r.at(b, b) = c;
    return r;
}

enum Axis { X = 0, Y = 1, Z = 2 };

// The threshold on |det| is absolute: an affine matrix with uniform scale s
// has det = s³, so transforms scaled below about 1e-4 (det < 1e-12) fall to
// the adjugate times 1e12 rather than their inverse (per-axis scales whose
// product is below 1e-12 likewise). The threshold stays absolute because what
// near-singular matrices yield is something callers may already depend on.
template <typename T>
MatT<4, T> inverse4(MatT<4, T> const& m) noexcept
{
    auto a = [&m](int row, int col) { return m.m[4 * col + row]; };

    // 2x2 minors of the top two and bottom two rows.
    T const s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    T const s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    T const s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    T const s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    T const s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    T const s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    T const c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    T const c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    T const c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    T const c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    T const c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    T const c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);

    T const det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    T const f = std::fabs(det) >= T(1e-12) ? T(1) / det : T(1e12); // NaN takes 1e12 too

    MatT<4, T> r;
    auto set = [&r, f](int row, int col, T v) { r.m[4 * col + row] = f * v; };
    set(0, 0, a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3);
    set(0, 1, -a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3);
    set(0, 2, a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3);
    set(0, 3, -a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3);
    set(1, 0, -a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1);
    set(1, 1, a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1);
    set(1, 2, -a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1);
    set(1, 3, a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1);
    set(2, 0, a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0);
    set(2, 1, -a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0);
    set(2, 2, a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0);
    set(2, 3, -a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0);
    set(3, 0, -a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0);
    set(3, 1, a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0);
    set(3, 2, -a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0);
    set(3, 3, a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0);
    return r;
}

// The first angle always turns about x, the second about y, the third about
// z; the text only says in which order the three act on a point. Unknown
// texts, upper case and null all mean x, then y, then z.
template <std::size_t N, typename T>
MatT<N, T> rotation(T ax, T ay, T az, char const* order) noexcept
{
    using M = MatT<N, T>;
    M const rx = axisRotation<N, T>(X, ax);
    M const ry = axisRotation<N, T>(Y, ay);
    M const rz = axisRotation<N, T>(Z, az);

    // Rotations listed in the order they act: first, second, third.
    M const* first = &rx;
    M const* second = &ry;
    M const* third = &rz;
    auto is = [order](char const* text) { return order != nullptr && std::strcmp(order, text) == 0; };
    if (is("xzy")) {
        second = &rz, third = &ry;
    } else if (is("yxz")) {
        first = &ry, second = &rx, third = &rz;
    } else if (is("yzx")) {
        first = &ry, second = &rz, third = &rx;
    } else if (is("zxy")) {
        first = &rz, second = &rx, third = &ry;
    } else if (is("zyx")) {
        first = &rz, second = &ry, third = &rx;
    }
    return mul(mul(*third, *second), *first);
}

// Splits a 4x4 matrix into translation, rotation and scale. Scales are the
// column lengths times m15 (negated by a negative projective row). A matrix
// that mirrors has an improper rotation part, which no quaternion represents:
// the scale of the axis that is most nearly reversed is negated with its
// column, so recomposing translation · rotation · scale keeps the mirror.
template <typename T>
XformT<T> decompose(MatT<4, T> const& m) noexcept
{
    XformT<T> x;
    x.translation = VecT<3, T>{{m[12], m[13], m[14]}};

    T s[3];
    for (int k = 0; k < 3; ++k) {
        T const* c = m.m + 4 * k;
        T len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) * m[15];
        if (c[0] * c[1] * c[2] * c[3] < T(0))
            len = -len;
        s[k] = len;
    }

    T r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    T const tiny = T(1e-12);
    if (std::fabs(s[0]) >= tiny && std::fabs(s[1]) >= tiny && std::fabs(s[2]) >= tiny) {
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                r[3 * k + i] = m[4 * k + i] / s[k];
        T const det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[3] * (r[1] * r[8] - r[2] * r[7]) +
                      r[6] * (r[1] * r[5] - r[2] * r[4]);
        if (det < T(0)) {
            int k = 0;
            if (r[4] < r[3 * k + k])
                k = 1;
            if (r[8] < r[3 * k + k])
                k = 2;
            s[k] = -s[k];
            for (int i = 0; i < 3; ++i)
                r[3 * k + i] = -r[3 * k + i];
        }
    }

    T q[4]; // x, y, z, w
    T const t = r[0] + r[4] + r[8];
    if (t > T(0)) {
        T const h = T(0.5) * std::sqrt(t + T(1));
        q[0] = h * (r[5] - r[7]);
        q[1] = h * (r[6] - r[2]);
        q[2] = h * (r[1] - r[3]);
        q[3] = h * (t + T(1));
    } else if (r[0] > r[4] && r[0] > r[8]) {
        T const e = T(1) + r[0] - r[4] - r[8];
        T const h = T(0.5) * std::sqrt(e);
        q[0] = h * e;
        q[1] = h * (r[1] + r[3]);
        q[2] = h * (r[2] + r[6]);
        q[3] = h * (r[5] - r[7]);
    } else if (r[4] > r[8]) {
        T const e = T(1) + r[4] - r[0] - r[8];
        T const h = T(0.5) * std::sqrt(e);
        q[0] = h * (r[1] + r[3]);
        q[1] = h * e;
        q[2] = h * (r[5] + r[7]);
        q[3] = h * (r[6] - r[2]);
    } else {
        T const e = T(1) + r[8] - r[0] - r[4];
        T const h = T(0.5) * std::sqrt(e);
        q[0] = h * (r[2] + r[6]);
        q[1] = h * (r[5] + r[7]);
        q[2] = h * e;
        q[3] = h * (r[1] - r[3]);
    }
    T const len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    x.rotation = QuatT<T>{{q[0] / len, q[1] / len, q[2] / len, q[3] / len}};
    x.scale = VecT<3, T>{{s[0], s[1], s[2]}};
    return x;
}

} // namespace

template <>
MatT<4, double> MatT<4, double>::inverse() const
{
    return inverse4(*this);
}

template <>
template <>
MatT<3, double> MatT<3, double>::makeRotation<double>(double ax, double ay, double az, char const* order)
{
    return rotation<3, double>(ax, ay, az, order);
}

template <>
template <>
MatT<4, double> MatT<4, double>::makeRotation<double>(double ax, double ay, double az, char const* order)
{
    return rotation<4, double>(ax, ay, az, order);
}

template <>
template <>
MatT<3, float> MatT<3, float>::makeRotation<float>(float ax, float ay, float az, char const* order)
{
    return rotation<3, float>(ax, ay, az, order);
}

template <>
XformT<double> XformT<double>::make(MatT<4, double> const& m)
{
    return decompose(m);
}

} // namespace tq::math
