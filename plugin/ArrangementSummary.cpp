#include "ArrangementSummary.h"

namespace quellmarks::beta
{

ArrangementSummary summariseArrangement (bool structureFallback, const juce::StringArray& sectionTypes,
                                         std::size_t transitionCount, bool sourceLowConfidence)
{
    ArrangementSummary summary;

    if (structureFallback)
    {
        summary.structure = "No reliable structure detected";
    }
    else
    {
        juce::StringArray named;

        for (const auto& type : sectionTypes)
            if (type.isNotEmpty())
                named.add (type);

        summary.structure = named.joinIntoString (" > ");
    }

    summary.transitions = juce::String (static_cast<juce::uint64> (transitionCount));
    summary.confidence = sourceLowConfidence ? "low" : "";
    return summary;
}

} // namespace quellmarks::beta
