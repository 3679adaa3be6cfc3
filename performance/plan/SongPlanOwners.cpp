/*
 * Maps sections, phrases, transitions and groups to owner keys built from a section's source
 * index, start bar and type rather than from the plan's own ids. Phrase and transition owners are
 * built on sectionOwner, so a missing section throws std::invalid_argument through them as well.
 * Under identityPolicy 0, phrase, transition and group owners return the id passed in, while
 * section owners are derived under every policy.
 */
#include "SongPlan.h"

#include "HostGrid.h"
#include "analysis/PolicyKeys.h"

#include <stdexcept>

namespace quellmarks::live
{

namespace
{
bool isLegacyIdentity (const SongPlan& plan)
{
    return plan.request.identityPolicy == 0;
}

uint64_t ownerOfSection (const PlannedSection& section)
{
    return sectionOwnerKey (section.sourceIndex, section.startBar, section.type);
}
} // namespace

uint64_t SongPlan::sectionOwner (uint64_t sectionId) const
{
    const auto* section = sectionWithId (sectionId);

    if (section == nullptr)
        throw std::invalid_argument ("section choice owner missing");

    return ownerOfSection (*section);
}

uint64_t SongPlan::phraseOwner (uint64_t phraseId) const
{
    // Under the legacy policy the id is returned without a lookup, so an unknown phrase id does
    // not throw here.
    if (isLegacyIdentity (*this))
        return phraseId;

    const auto* phrase = phraseWithId (phraseId);

    if (phrase == nullptr)
        throw std::invalid_argument ("phrase choice owner missing");

    // The phrase is keyed by the host bar its window starts in under the plan's grid phase, joined
    // to its section's owner.
    const auto barStart = hostBarStart (phrase->window.start, gridPhase);
    return phraseOwnerKey (sectionOwner (phrase->section), static_cast<uint64_t> (barStart));
}

uint64_t SongPlan::transitionOwner (uint64_t sourceSection, uint64_t targetSection, int64_t boundary,
                                    uint64_t legacyId) const
{
    if (isLegacyIdentity (*this))
        return legacyId;

    return transitionOwnerKey (sectionOwner (sourceSection), sectionOwner (targetSection),
                               static_cast<uint64_t> (boundary));
}

uint64_t SongPlan::groupOwner (uint64_t groupId) const
{
    if (isLegacyIdentity (*this))
        return groupId;

    // The first section of the group, in list order, gives the owner.
    for (const auto& section : sections)
        if (section.group == groupId)
            return ownerOfSection (section);

    throw std::invalid_argument ("group choice owner missing");
}

} // namespace quellmarks::live
