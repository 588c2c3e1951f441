// wine's math.h for msvcrt.dll, completed with the long-double functions libc++'s <cmath>
// names. In this ABI long double is double, so each is the double function.
#pragma once

#include_next <math.h>

#ifdef __cplusplus
// Both types share one 64-bit format here, so the casts lose nothing. They also pick the double
// function by type: with C++ overloads in scope, a long double argument could select an overload
// that calls back into this wrapper.
inline long double acosl(long double x) { return acos(static_cast<double>(x)); }
inline long double asinl(long double x) { return asin(static_cast<double>(x)); }
inline long double atanl(long double x) { return atan(static_cast<double>(x)); }
inline long double ceill(long double x) { return ceil(static_cast<double>(x)); }
inline long double cosl(long double x) { return cos(static_cast<double>(x)); }
inline long double coshl(long double x) { return cosh(static_cast<double>(x)); }
inline long double expl(long double x) { return exp(static_cast<double>(x)); }
inline long double fabsl(long double x) { return fabs(static_cast<double>(x)); }
inline long double floorl(long double x) { return floor(static_cast<double>(x)); }
inline long double logl(long double x) { return log(static_cast<double>(x)); }
inline long double log10l(long double x) { return log10(static_cast<double>(x)); }
inline long double sinl(long double x) { return sin(static_cast<double>(x)); }
inline long double sinhl(long double x) { return sinh(static_cast<double>(x)); }
inline long double sqrtl(long double x) { return sqrt(static_cast<double>(x)); }
inline long double tanl(long double x) { return tan(static_cast<double>(x)); }
inline long double tanhl(long double x) { return tanh(static_cast<double>(x)); }
// The order is y, then x, and both signs choose the quadrant: atan2l(1, -1) is about 2.356, while
// swapped arguments would give about -0.785.
inline long double atan2l(long double y, long double x) {
    return atan2(static_cast<double>(y), static_cast<double>(x));
}
inline long double fmodl(long double x, long double y) {
    return fmod(static_cast<double>(x), static_cast<double>(y));
}
inline long double powl(long double x, long double y) {
    return pow(static_cast<double>(x), static_cast<double>(y));
}
inline long double frexpl(long double x, int* e) { return frexp(static_cast<double>(x), e); }
inline long double ldexpl(long double x, int e) { return ldexp(static_cast<double>(x), e); }
// modf writes through a double pointer, and long double remains a distinct type despite its equal
// size, so the whole part goes through a local. Both parts take the sign of x: -2.75 stores -2 and
// returns -0.75.
inline long double modfl(long double x, long double* whole) {
    double part = 0.0;
    const double fraction = modf(static_cast<double>(x), &part);
    *whole = part;
    return fraction;
}
// The C99 forms that msvcrt.dll's header leaves out, over its double functions.
extern "C" _ACRTIMP double __cdecl erfc(double);
// Widens, computes in double and rounds to float once on return. Below 1 acosh has no real value,
// and the result is NaN.
inline float acoshf(float x) { return static_cast<float>(acosh(static_cast<double>(x))); }
inline long double acoshl(long double x) { return static_cast<long double>(acosh(static_cast<double>(x))); }
inline float asinhf(float x) { return static_cast<float>(asinh(static_cast<double>(x))); }
inline long double asinhl(long double x) { return static_cast<long double>(asinh(static_cast<double>(x))); }
inline float atanhf(float x) { return static_cast<float>(atanh(static_cast<double>(x))); }
inline long double atanhl(long double x) { return static_cast<long double>(atanh(static_cast<double>(x))); }
// Takes negative input, where a power of one third would not: cbrtl(-8) is -2, but powl(-8, 1.0 /
// 3) is NaN.
inline long double cbrtl(long double x) { return static_cast<long double>(cbrt(static_cast<double>(x))); }
// Needs erfc itself, not 1 minus erff: at 5 the true value is about 1.5e-12, while erff(5) already
// rounds to 1 and the difference would be 0.
inline float erfcf(float x) { return static_cast<float>(erfc(static_cast<double>(x))); }
inline long double erfcl(long double x) { return static_cast<long double>(erfc(static_cast<double>(x))); }
inline float erff(float x) { return static_cast<float>(erf(static_cast<double>(x))); }
inline long double erfl(long double x) { return static_cast<long double>(erf(static_cast<double>(x))); }
inline long double exp2l(long double x) { return static_cast<long double>(exp2(static_cast<double>(x))); }
// For tiny x this keeps the digits that expl(x) - 1 loses: 1e-20 gives 1e-20, not 0.
inline long double expm1l(long double x) { return static_cast<long double>(expm1(static_cast<double>(x))); }
inline float fdimf(float x, float y) {
    return static_cast<float>(fdim(static_cast<double>(x), static_cast<double>(y)));
}
inline long double fdiml(long double x, long double y) {
    return static_cast<long double>(fdim(static_cast<double>(x), static_cast<double>(y)));
}
// A NaN argument counts as missing, so fmaxf(NaN, 1) is 1; a plain comparison would depend on the
// argument order.
inline float fmaxf(float x, float y) {
    return static_cast<float>(fmax(static_cast<double>(x), static_cast<double>(y)));
}
inline long double fmaxl(long double x, long double y) {
    return static_cast<long double>(fmax(static_cast<double>(x), static_cast<double>(y)));
}
inline float fminf(float x, float y) {
    return static_cast<float>(fmin(static_cast<double>(x), static_cast<double>(y)));
}
inline long double fminl(long double x, long double y) {
    return static_cast<long double>(fmin(static_cast<double>(x), static_cast<double>(y)));
}
inline long double hypotl(long double x, long double y) {
    return static_cast<long double>(_hypot(static_cast<double>(x), static_cast<double>(y)));
}
// The exponent as an integer: 10 gives 3, since 8 <= 10 < 16. logbl gives the same exponent as a
// floating value, which lets it answer minus infinity for zero.
inline int ilogbl(long double x) { return ilogb(static_cast<double>(x)); }
inline float lgammaf(float x) { return static_cast<float>(lgamma(static_cast<double>(x))); }
inline long double lgammal(long double x) { return static_cast<long double>(lgamma(static_cast<double>(x))); }
inline long double log1pl(long double x) { return static_cast<long double>(log1p(static_cast<double>(x))); }
inline long double log2l(long double x) { return static_cast<long double>(log2(static_cast<double>(x))); }
inline long double logbl(long double x) { return static_cast<long double>(logb(static_cast<double>(x))); }
inline long double nearbyintl(long double x) {
    return static_cast<long double>(nearbyint(static_cast<double>(x)));
}
inline float nextafterf(float x, float y) {
    return static_cast<float>(nextafter(static_cast<double>(x), static_cast<double>(y)));
}
inline long double nextafterl(long double x, long double y) {
    return static_cast<long double>(nextafter(static_cast<double>(x), static_cast<double>(y)));
}
inline float nexttowardf(float x, float y) {
    return static_cast<float>(nextafter(static_cast<double>(x), static_cast<double>(y)));
}
// The direction argument is a long double by definition, which has double's format here, so
// nextafter takes the same step: from 1 towards 2 it gives 1 + 2^-52.
inline long double nexttowardl(long double x, long double y) {
    return static_cast<long double>(nextafter(static_cast<double>(x), static_cast<double>(y)));
}
inline float remainderf(float x, float y) {
    return static_cast<float>(remainder(static_cast<double>(x), static_cast<double>(y)));
}
// Divides to the nearest whole quotient, not towards zero: 7 by 4 takes 2 and leaves -1, where
// fmodl leaves 3.
inline long double remainderl(long double x, long double y) {
    return static_cast<long double>(remainder(static_cast<double>(x), static_cast<double>(y)));
}
inline long double remquol(long double x, long double y, int* q) {
    return remquo(static_cast<double>(x), static_cast<double>(y), q);
}
inline long double scalblnl(long double x, long e) { return scalbln(static_cast<double>(x), e); }
inline long double scalbnl(long double x, int e) { return scalbn(static_cast<double>(x), e); }
// Narrowing overflows long before tgamma does: 35 gives 34!, about 2.95e38, which a float holds,
// while 36 gives about 1.03e40 and becomes infinity.
inline float tgammaf(float x) { return static_cast<float>(tgamma(static_cast<double>(x))); }
inline long double tgammal(long double x) { return static_cast<long double>(tgamma(static_cast<double>(x))); }
#endif
