#include "analysis/PortableMath.h"

#include <cmath>
#include <limits>

namespace quellmarks::live
{
namespace
{
/** An unevaluated sum hi + lo with |lo| at most half an ulp of hi: about 106 bits. */
struct DoubleDouble
{
    double hi = 0.0;
    double lo = 0.0;
};

DoubleDouble twoSum (double a, double b) noexcept
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

DoubleDouble quickTwoSum (double a, double b) noexcept
{
    const double s = a + b;
    return {s, b - (s - a)};
}

/** Veltkamp's split into two halves of 26 bits each, so that their products are exact
    without a fused multiply-add. */
DoubleDouble split (double a) noexcept
{
    const double t = 134217729.0 * a; // 2^27 + 1
    const double hi = t - (t - a);
    return {hi, a - hi};
}

DoubleDouble twoProduct (double a, double b) noexcept
{
    const double p = a * b;
    const auto [ah, al] = split (a);
    const auto [bh, bl] = split (b);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DoubleDouble add (DoubleDouble a, DoubleDouble b) noexcept
{
    auto s = twoSum (a.hi, b.hi);
    const auto t = twoSum (a.lo, b.lo);
    s = quickTwoSum (s.hi, s.lo + t.hi);
    return quickTwoSum (s.hi, s.lo + t.lo);
}

DoubleDouble multiply (DoubleDouble a, DoubleDouble b) noexcept
{
    const auto p = twoProduct (a.hi, b.hi);
    return quickTwoSum (p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DoubleDouble divide (DoubleDouble a, double b) noexcept
{
    const double q1 = a.hi / b;
    const auto p = twoProduct (q1, b);
    const auto r = twoSum (a.hi, -p.hi);
    const double q2 = (r.hi + (r.lo + a.lo - p.lo)) / b;
    return quickTwoSum (q1, q2);
}

constexpr DoubleDouble ln2{6.93147180559945286227e-01, 2.31904681384629955842e-17};
} // namespace

float log10Float (float x) noexcept
{
    return static_cast<float> (std::log10 (static_cast<double> (x)));
}

double exactExp (double x) noexcept
{
    if (std::isnan (x))
        return x;
    if (x > 709.8)
        return std::numeric_limits<double>::infinity();
    if (x < -746.0)
        return 0.0;

    // x = k ln2 + r with |r| <= ln2 / 2; k ln2 is carried in double-double.
    const double k = std::round (x / ln2.hi);
    const auto kHigh = twoProduct (k, ln2.hi);
    const auto kLow = twoProduct (k, ln2.lo);
    auto r = add ({x, 0.0}, {-kHigh.hi, -kHigh.lo});
    r = add (r, {-kLow.hi, -kLow.lo});

    // The Taylor series of e^r: the 27th term is below 2^-106 of the sum.
    DoubleDouble sum{1.0, 0.0};
    DoubleDouble term{1.0, 0.0};

    for (int n = 1; n <= 27; ++n)
    {
        term = divide (multiply (term, r), static_cast<double> (n));
        sum = add (sum, term);
    }

    return std::ldexp (sum.hi + sum.lo, static_cast<int> (k));
}

} // namespace quellmarks::live
