// The wire form of a rulebase, the body of a filter datagram:
//   d operation (0 register, 1 withdraw), d rulebase id; a withdrawal ends
//   there. Then d rule count, and per rule: ddd negation, predicate count,
//   action; for actions 2 and 3 d field count and that many s names; then
//   per predicate: dsdd negation, attribute name, dictionary id, type, and
//   its operands: a value (0, 3-6), d count and values (1), nothing (2,
//   10), two values (7), aa address and mask (8), s substring (9).
// A value is d type, then d (1, 6-9, 14-16, 18, 19), a (2), c (10, 11),
// p (12, 13, network order as held), s (17, 32-37), h (21) or the UUID
// form (39); no other type travels in a filter.
#pragma once

#include "lea/filter/nexal_filter.h"

struct _NexalDatagram;

constexpr int NEXAL_FILTER_REGISTER = 0;
constexpr int NEXAL_FILTER_WITHDRAW = 1;

// Append the register or withdraw form; items appended before a failure
// stay in the datagram.
int nexal_filter_rulebase_register(_NexalDatagram *dg, const nexal_filter_rulebase *rulebase,
                                   int rulebase_id);
int nexal_filter_rulebase_unregister(_NexalDatagram *dg, int rulebase_id);

// Reads a wire form at the datagram's cursor: the operation and id always,
// and for a registration a new rulebase the caller destroys (null for a
// withdrawal). A failed read leaves no rulebase.
int nexal_dg2filter(_NexalDatagram *dg, nexal_filter_rulebase **rulebase, int *operation, int *rulebase_id);
