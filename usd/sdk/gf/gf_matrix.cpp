#include "usd/sdk/gf/gf_matrix.h"

#include <cmath>
#include <limits>
#include <utility>

namespace tq::usd {

namespace {

// Reduces a to the identity while applying the same row operations to inv;
// returns the determinant (0 when a pivot is at most eps in magnitude).
template <std::size_t N>
double eliminate(double (&a)[N][N], double (&inv)[N][N], double eps) noexcept
{
    for (std::size_t r = 0; r < N; ++r)
        for (std::size_t c = 0; c < N; ++c)
            inv[r][c] = r == c ? 1.0 : 0.0;
    double det = 1.0;
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < N; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // Negated so that a NaN pivot counts as singular too.
        if (!(std::fabs(a[pivot][col]) > eps))
            return 0.0;
        if (pivot != col) {
            std::swap(a[pivot], a[col]);
            std::swap(inv[pivot], inv[col]);
            det = -det;
        }
        double const p = a[col][col];
        det *= p;
        for (std::size_t c = 0; c < N; ++c) {
            a[col][c] /= p;
            inv[col][c] /= p;
        }
        for (std::size_t r = 0; r < N; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            double const f = a[r][col];
            for (std::size_t c = 0; c < N; ++c) {
                a[r][c] -= f * a[col][c];
                inv[r][c] -= f * inv[col][c];
            }
        }
    }
    return det;
}

template <std::size_t N>
void load(double (&a)[N][N], double const* m) noexcept
{
    for (std::size_t r = 0; r < N; ++r)
        for (std::size_t c = 0; c < N; ++c)
            a[r][c] = m[N * r + c];
}

} // namespace

template <std::size_t N>
double GfMatrixD<N>::GetDeterminant() const noexcept
{
    double a[N][N], inv[N][N];
    load(a, m_);
    return eliminate(a, inv, 0.0);
}

template <std::size_t N>
GfMatrixD<N> GfMatrixD<N>::GetInverse(double* det, double eps) const noexcept
{
    double a[N][N], inv[N][N];
    load(a, m_);
    double const d = eliminate(a, inv, eps);
    if (det)
        *det = d;
    GfMatrixD result;
    if (d == 0.0)
        return result.SetDiagonal(std::numeric_limits<double>::max());
    return result.Set(&inv[0][0]);
}

// The two out-of-line members, for the three sizes (the 4x4 transforms stay
// inline: instantiating the whole class would instantiate them for all).
#define TQ_USD_MATRIX_MEMBERS(N)                                                                                   \
    template double GfMatrixD<N>::GetDeterminant() const noexcept;                                                 \
    template GfMatrixD<N> GfMatrixD<N>::GetInverse(double*, double) const noexcept;
TQ_USD_MATRIX_MEMBERS(2)
TQ_USD_MATRIX_MEMBERS(3)
TQ_USD_MATRIX_MEMBERS(4)
#undef TQ_USD_MATRIX_MEMBERS

} // namespace tq::usd
