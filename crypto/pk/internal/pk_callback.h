// The caller's callback and its argument, held while a key operation runs
// on the key-task pool or waits for the loop's next turn to report.
#pragma once

#include "crypto/pk/fwPubKey.h"

struct pk__callback_record {
    void *opaque;
    fwPubKeyCB cb;
};
