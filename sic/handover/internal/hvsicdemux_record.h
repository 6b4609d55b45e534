// Helpers of the hand-over record shared by its sources.
#pragma once

#include "sic/handover/sic_handover.h"

// Frees the tuples' data and leaves the record empty.
void hvsicdemux__clear_tuples(SicHvsicdemuxMsg *msg);
