#pragma once

namespace quellmarks::live
{

/** The measurements of one bar of the grid; every score lies in 0..1. */
struct BarFeatures
{
    float fullness = 0.0f;
    float activity = 0.0f;
    float lowPulse = 0.0f;
    float density = 0.0f;
    float texture = 0.0f;
    float confidence = 0.0f;
    bool hasAudio = false;

    friend bool operator== (const BarFeatures&, const BarFeatures&) = default;
};

} // namespace quellmarks::live
