#pragma once

#include "analysis/ControlValues.h"
#include "analysis/OfflineAnalysisInput.h"

#include <cstdint>
#include <vector>

namespace quellmarks::beta
{
struct CapturedAudio;

/** The analysis input of a new capture: its host timing at the first stored sample,
    checked and converted, with its provenance bytes, and the given analysis controls.
    Throws std::invalid_argument for a capture the analysis must not see. */
live::OfflineAnalysisInput buildCaptureContext (const CapturedAudio& capture,
                                                const live::ControlValues& analysisControls);

/** Appends the value's 8 bytes, least significant first. */
void appendUint64LittleEndian (std::vector<uint8_t>& bytes, uint64_t value);

} // namespace quellmarks::beta
