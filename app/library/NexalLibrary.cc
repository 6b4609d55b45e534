/*
 * Picks the library implementation: an installed one while set, otherwise the linked default,
 * created once when first needed.
 */
#include "app/library/NexalLibrary.h"

namespace Tarnwick {

static NexalLibrary *installed = nullptr;

NexalLibrary &NexalLibrary::Current()
{
    if (installed != nullptr)
        return *installed;
    static NexalLibrary *const fallback = CreateDefault();
    return *fallback;
}

void NexalLibrary::Install(NexalLibrary *library)
{
    installed = library;
}

} // namespace Tarnwick
