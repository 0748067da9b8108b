#pragma once

// The circle constants of the render side, in double precision and as the
// nearest float (the F forms). A float form is the double rounded once, so a
// formula written with either keeps the value it had with a literal.

#include <numbers>

namespace tq::quelt {

inline constexpr double pi = std::numbers::pi;
inline constexpr double twoPi = 2.0 * pi;
inline constexpr double fourPi = 4.0 * pi;
inline constexpr double halfPi = 0.5 * pi;
inline constexpr double quarterPi = 0.25 * pi;
inline constexpr double invPi = std::numbers::inv_pi;
inline constexpr double invTwoPi = 0.5 * invPi;
inline constexpr double invFourPi = 0.25 * invPi;

inline constexpr float piF = float(pi);
inline constexpr float twoPiF = float(twoPi);
inline constexpr float fourPiF = float(fourPi);
inline constexpr float halfPiF = float(halfPi);
inline constexpr float quarterPiF = float(quarterPi);
inline constexpr float invPiF = float(invPi);
inline constexpr float invTwoPiF = float(invTwoPi);
inline constexpr float invFourPiF = float(invFourPi);

} // namespace tq::quelt
