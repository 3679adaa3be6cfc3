#pragma once

// This program's allocation functions can be made to fail once, in a plain build only:
// the sanitizers bring allocation functions of their own.

/** False under the sanitizers, where failNextAllocationOnThisThread does nothing. */
bool allocationsCanFail() noexcept;

/** The next allocation on the calling thread fails: operator new throws std::bad_alloc. */
void failNextAllocationOnThisThread() noexcept;
