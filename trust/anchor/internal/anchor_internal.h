// What the anchoring sources share: their debug lines.
#pragma once

#include "base/debug/debug_gate.h"

#define ANCHOR_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)
// Lines of the certificate topic, at level 5.
#define ANCHOR_TOPIC(...) TD_TOPIC_LINE("CERT", 5, 0, __VA_ARGS__)
