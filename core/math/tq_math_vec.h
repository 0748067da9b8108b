/*
 * Stores vectors and positions of a few components in one plain array, with named constants and
 * tolerant equality but no arithmetic. VecT and PosT share their layout, yet no conversion joins
 * them, so code that goes from one to the other copies the components itself. The constants are
 * built at compile time, from impl::filled and unitAlong or by value initialisation. The
 * assertions at the end check that each alias is nothing but its components, which lets arrays of
 * it serve as typed buffers.
 */
#pragma once

#include "core/math/tq_math_base.h"

namespace tq::math {

namespace impl {
// Starts from a zero value and sets one component: for Vec3f and axis 1 the result is {0, 1, 0}.
template <class V, std::size_t Axis>
constexpr V unitAlong() noexcept
{
    // Every VecT declares unitZ, even with two components, but the constant is built only when
    // used. Vec2d therefore compiles, and naming Vec2d::unitZ stops here with a clear message.
    static_assert(Axis < V::componentCount, "the vector has no such axis");
    V r{};
    r[Axis] = 1;
    return r;
}
} // namespace impl

// A direction or general vector of N components x, y, z, w. Plain value: an
// aggregate of its components, so Vec3d{1, 2, 3} builds one and Vec3d{} is zero.
template <std::size_t N, typename T>
struct VecT {
    // The lower limit keeps y() inside the array, since x() and y() carry no constraint; the upper
    // one matches w(), the last named component.
    static_assert(N >= 2 && N <= 4);
    using ComponentType = T;
    static constexpr std::size_t componentCount = N;

    // Left without an initializer so the type stays trivial, as isPackedValue requires. A vector
    // declared without braces has indeterminate components.
    T c[N];

    static VecT const zero;
    static VecT const one;
    static VecT const unitX;
    static VecT const unitY;
    static VecT const unitZ;

    // Unchecked: i must be below N.
    constexpr T& operator[](std::size_t i) noexcept { return c[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return c[i]; }
    constexpr T* data() noexcept { return c; }
    constexpr T const* data() const noexcept { return c; }

    constexpr T& x() noexcept { return c[0]; }
    constexpr T const& x() const noexcept { return c[0]; }
    constexpr T& y() noexcept { return c[1]; }
    constexpr T const& y() const noexcept { return c[1]; }
    // On a two-component vector the constraint removes z(), so a call fails to compile instead of
    // reading past the array.
    constexpr T& z() noexcept requires(N >= 3) { return c[2]; }
    constexpr T const& z() const noexcept requires(N >= 3) { return c[2]; }
    constexpr T& w() noexcept requires(N >= 4) { return c[3]; }
    constexpr T const& w() const noexcept requires(N >= 4) { return c[3]; }
};

template <std::size_t N, typename T>
constexpr VecT<N, T> VecT<N, T>::zero{};
// T(1) gives the component type for integer and floating-point vectors alike.
template <std::size_t N, typename T>
constexpr VecT<N, T> VecT<N, T>::one = impl::filled<VecT<N, T>>(T(1));
template <std::size_t N, typename T>
constexpr VecT<N, T> VecT<N, T>::unitX = impl::unitAlong<VecT<N, T>, 0>();
template <std::size_t N, typename T>
constexpr VecT<N, T> VecT<N, T>::unitY = impl::unitAlong<VecT<N, T>, 1>();
template <std::size_t N, typename T>
constexpr VecT<N, T> VecT<N, T>::unitZ = impl::unitAlong<VecT<N, T>, 2>();

// A position. Same layout and rules as VecT, kept a distinct type so that
// points and directions are not mixed up by accident.
template <std::size_t N, typename T>
struct PosT {
    // PosT has no w() and no four-component form.
    static_assert(N >= 2 && N <= 3);
    using ComponentType = T;
    static constexpr std::size_t componentCount = N;

    // AabbT places two three-component positions side by side and counts them as six components,
    // so padding added here would break its layout too.
    T c[N];

    static PosT const zero;

    constexpr T& operator[](std::size_t i) noexcept { return c[i]; }
    constexpr T const& operator[](std::size_t i) const noexcept { return c[i]; }
    constexpr T* data() noexcept { return c; }
    constexpr T const* data() const noexcept { return c; }

    constexpr T& x() noexcept { return c[0]; }
    constexpr T const& x() const noexcept { return c[0]; }
    constexpr T& y() noexcept { return c[1]; }
    constexpr T const& y() const noexcept { return c[1]; }
    constexpr T& z() noexcept requires(N >= 3) { return c[2]; }
    constexpr T const& z() const noexcept requires(N >= 3) { return c[2]; }
};

template <std::size_t N, typename T>
constexpr PosT<N, T> PosT<N, T>::zero{};

// The tolerance is absolute, so its effect depends on magnitude. Double components 3 and 3 + 5e-13
// are equal, 3 and 3 + 2e-12 are not. Neighbouring floats above 128 lie more than 1e-5 apart, so
// there float components match only when identical. N and T must agree on both sides.
template <std::size_t N, typename T>
constexpr bool operator==(VecT<N, T> const& a, VecT<N, T> const& b) noexcept
{
    return impl::sameComponents(a.c, b.c, N);
}

// Kept separate from the VecT operator, so comparing a position with a vector does not compile.
template <std::size_t N, typename T>
constexpr bool operator==(PosT<N, T> const& a, PosT<N, T> const& b) noexcept
{
    return impl::sameComponents(a.c, b.c, N);
}

using Vec2f = VecT<2, float>;
using Vec2d = VecT<2, double>;
using Vec2i = VecT<2, std::int32_t>;
using Vec2u = VecT<2, std::uint32_t>;
using Vec3f = VecT<3, float>;
using Vec3d = VecT<3, double>;
using Vec3i = VecT<3, std::int32_t>;
using Vec3u = VecT<3, std::uint32_t>;
using Vec4f = VecT<4, float>;
using Vec4d = VecT<4, double>;
using Vec4i = VecT<4, std::int32_t>;
using Vec4u = VecT<4, std::uint32_t>;
using Pos2f = PosT<2, float>;
using Pos2d = PosT<2, double>;
using Pos2i = PosT<2, std::int32_t>;
using Pos2u = PosT<2, std::uint32_t>;
using Pos3f = PosT<3, float>;
using Pos3d = PosT<3, double>;
using Pos3i = PosT<3, std::int32_t>;

// Attribute values are double precision and go by the short names.
using Vec2 = Vec2d;
using Vec3 = Vec3d;
using Vec4 = Vec4d;
using Pos2 = Pos2d;
using Pos3 = Pos3d;

// Three-component types are the ones to watch: they must stay at 12 or 24 bytes, not be padded or
// aligned up to four components.
static_assert(impl::isPackedValue<Vec2f> && sizeof(Vec2f) == 8);
static_assert(impl::isPackedValue<Vec2d> && sizeof(Vec2d) == 16);
static_assert(impl::isPackedValue<Vec2i> && sizeof(Vec2i) == 8);
static_assert(impl::isPackedValue<Vec2u> && sizeof(Vec2u) == 8);
static_assert(impl::isPackedValue<Vec3f> && sizeof(Vec3f) == 12);
static_assert(impl::isPackedValue<Vec3d> && sizeof(Vec3d) == 24);
static_assert(impl::isPackedValue<Vec3i> && sizeof(Vec3i) == 12);
static_assert(impl::isPackedValue<Vec3u> && sizeof(Vec3u) == 12);
static_assert(impl::isPackedValue<Vec4f> && sizeof(Vec4f) == 16);
static_assert(impl::isPackedValue<Vec4d> && sizeof(Vec4d) == 32);
static_assert(impl::isPackedValue<Vec4i> && sizeof(Vec4i) == 16);
static_assert(impl::isPackedValue<Vec4u> && sizeof(Vec4u) == 16);
// Positions are asserted on their own because PosT is a separate template, and a change to it
// would not show in the VecT checks.
static_assert(impl::isPackedValue<Pos2f> && sizeof(Pos2f) == 8);
static_assert(impl::isPackedValue<Pos2d> && sizeof(Pos2d) == 16);
static_assert(impl::isPackedValue<Pos2i> && sizeof(Pos2i) == 8);
static_assert(impl::isPackedValue<Pos2u> && sizeof(Pos2u) == 8);
static_assert(impl::isPackedValue<Pos3f> && sizeof(Pos3f) == 12);
static_assert(impl::isPackedValue<Pos3d> && sizeof(Pos3d) == 24);
static_assert(impl::isPackedValue<Pos3i> && sizeof(Pos3i) == 12);

} // namespace tq::math
