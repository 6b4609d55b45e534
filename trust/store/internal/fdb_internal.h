// Lines of the record store, all under the topic "fdb".
#pragma once

#include "base/debug/debug_gate.h"

#define FDB_DEBUG(err, ...) TD_TOPIC_LINE("fdb", 1, (err), __VA_ARGS__)
