// Arbitrary energy curves, sensitivities and bar counts: whatever the labelling and the
// fallback structures are given, their sections tile the bars in order with known labels.
//
// Input: three floats (SPACE, RISE, IMPACT), then one float per bar; a bar count for the
// duration structure is taken from the first four bytes.

#include "analysis/SectionLabels.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace quellmarks::live;

namespace
{
void require (bool condition)
{
    if (! condition)
        __builtin_trap();
}

void requireTiling (const std::vector<SectionRecord>& sections, int32_t bars)
{
    require (! sections.empty());
    int32_t next = 0;

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& s = sections[i];
        require (s.start == next && s.end > s.start && s.cluster == (int32_t) i);
        require (s.intensity >= 0.0f && s.intensity <= 1.0f);
        require (s.type == "intro" || s.type == "verse" || s.type == "build" || s.type == "drop"
                 || s.type == "break" || s.type == "outro");
        next = s.end;
    }

    require (next == bars);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 3 * sizeof (float))
        return 0;

    float controls[3];
    std::memcpy (controls, data, sizeof (controls));

    const size_t bars = std::min<size_t> ((size - sizeof (controls)) / sizeof (float), 4096);
    std::vector<float> energy (bars);
    if (bars > 0)
        std::memcpy (energy.data(), data + sizeof (controls), bars * sizeof (float));

    const auto sections = labelSections (energy, { controls[0], controls[1], controls[2] });
    if (bars == 0)
        require (sections.empty());
    else
        requireTiling (sections, (int32_t) bars);

    int32_t count = 0;
    std::memcpy (&count, data, sizeof (count));
    requireTiling (buildDurationStructure (count), count < 1 ? 1 : count);
    return 0;
}
