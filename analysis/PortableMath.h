#pragma once

/** The transcendental functions whose results reach canonical bytes, keys or output
    files. The C library's own versions differ between platforms in their last bits, so
    the same capture would give other features, keys and MIDI files on another machine.
    Every such call goes through these two; sqrt and the basic operations are exact in
    IEEE arithmetic and need nothing. */
namespace quellmarks::live
{

/** log10 of a float, correctly rounded to float: computed in double and rounded once.
    The exact logarithm of every float from 1e-6 to 1 lies more than four double ulps
    from a float rounding boundary, so any C library's double log10 gives the same float. */
float log10Float (float x) noexcept;

/** e^x correctly rounded to double for arguments with a normal result, computed with the
    basic operations only (double-double arithmetic), so that it is the same on every
    platform. NaN gives NaN; results below the normal range may differ from the correct
    rounding by one subnormal step. */
double exactExp (double x) noexcept;

} // namespace quellmarks::live
