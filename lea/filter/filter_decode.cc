// Reading a rulebase from a filter datagram. Every count from the peer is
// bounded by the bytes that remain, at the smallest size its items can
// take, before anything is allocated or read for it; any failed read
// fails the whole rulebase. A registration holds at least one rule, as
// the encoder requires.
#include <cstdlib>

#include "base/debug/debug.h"
#include "lea/filter/nexal_filter_dg.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"
#include "session/codec/dg.h"

// The smallest wire size of each counted item.
constexpr int MIN_RULE = 12;      // ddd
constexpr int MIN_PREDICATE = 16; // dsdd with an empty name
constexpr int MIN_VALUE = 5;      // d type and a c item
constexpr int MIN_NAME = 4;       // s of a null text

// Whether count items of at least item_size bytes can follow.
static bool fits(const _NexalDatagram *dg, int32_t count, int item_size)
{
    // Dividing the remaining bytes, rather than multiplying count by item_size, keeps the check
    // from overflowing. For example, with 100 bytes left and MIN_VALUE of 5, a count of 20 passes
    // and 21 fails. A negative count from the peer fails here as well.
    return count >= 0 && count <= dg_get_remaining(dg) / item_size;
}

// Reads the item of a value's filter form into value; 1 for a type
// without filter form.
static int read_value_item(_NexalDatagram *dg, nexal_value_ex *value, uint32_t type)
{
    // Each type reads one item whose format letter matches its wire form and hands the result of
    // nexal_value_ex_set back. The value 1 is kept for types with no case here, and the caller
    // treats any nonzero return as failure.
    switch (type) {
    case 1:
    case 6 ... 9:
    case 14 ... 16:
    case 18:
    case 19: {
        int32_t word;
        if (dg_scanf(dg, "+d", &word) < 0)
            return -1;
        return nexal_value_ex_set(value, type, word, 0);
    }
    case 2: {
        uint32_t address;
        if (dg_scanf(dg, "+a", &address) < 0)
            return -1;
        return nexal_value_ex_set(value, type, address, 0);
    }
    case 10:
    case 11: {
        // The byte is widened through uint8_t so that a wire value of 200 is stored as 200 and not
        // as a negative int.
        char byte;
        if (dg_scanf(dg, "+c", &byte) < 0)
            return -1;
        return nexal_value_ex_set(value, type, static_cast<uint8_t>(byte), 0);
    }
    case 12:
    case 13: {
        uint16_t port;
        if (dg_scanf(dg, "+p", &port) < 0)
            return -1;
        return nexal_value_ex_set(value, type, port, 0);
    }
    case 21: {
        // The half word is widened through uint16_t, so -1 on the wire is stored as 65535.
        int16_t half;
        if (dg_scanf(dg, "+h", &half) < 0)
            return -1;
        return nexal_value_ex_set(value, type, static_cast<uint16_t>(half), 0);
    }
    case 17:
    case 32 ... 37: {
        char *text;
        if (dg_scanf(dg, "+s", &text) < 0)
            return -1;
        // A failed set on a string type is reported as an allocation failure.
        if (nexal_value_ex_set(value, type, reinterpret_cast<intptr_t>(text), 0) < 0) {
            lea__fail(NEXAL_ERR_MALLOC, "nexal_dg2value: unable to allocate memory for string");
            return -1;
        }
        return 0;
    }
    case 39: {
        // The uuid lives only in this case block, so the pointer passed to nexal_value_ex_set is
        // not valid once the function returns.
        nexal_uuid uuid;
        if (nexal_uuid_deserialize(&uuid, dg) < 0)
            return -1;
        return nexal_value_ex_set(value, type, reinterpret_cast<intptr_t>(&uuid), 0);
    }
    default:
        return 1;
    }
}

// Reads a typed value: a "d" type word, then the item that type uses. It returns a new value or
// null.
static nexal_value_ex *nexal_dg2value(_NexalDatagram *dg)
{
    lea__report("nexal_dg2value: *** called ***");
    int32_t type;
    if (dg_scanf(dg, "+d", &type) < 0) {
        lea__report("nexal_dg2value: failed to read value from datagram");
        return nullptr;
    }
    nexal_value_ex *value = nexal_value_ex_create();
    if (!value)
        return nullptr;
    int rc = read_value_item(dg, value, static_cast<uint32_t>(type));
    if (rc == 1)
        lea__report("nexal_dg2value: unknown virtual type specified");
    else if (rc < 0)
        lea__report("nexal_dg2value: failed to read value from datagram");
    // An unknown type and a failed read both destroy the half-built value, so the caller gets
    // either a complete value or null.
    if (rc != 0) {
        nexal_value_ex_destroy(value);
        return nullptr;
    }
    return value;
}

// The operands read for a predicate, released when it goes (the predicate
// keeps copies).
struct Operands {
    nexal_value_ex *first = nullptr;
    nexal_value_ex *second = nullptr;
    int32_t count = 0;
    // Holds count entries. Slots not reached by a failed read stay null from calloc, and the
    // destructor still passes them to nexal_value_ex_destroy.
    nexal_value_ex **set = nullptr;
    uint32_t address = 0, mask = 0;
    char *text = nullptr; // points into the datagram

    Operands() = default;
    // Copying is deleted so that two Operands can never destroy the same values.
    Operands(const Operands &) = delete;
    Operands &operator=(const Operands &) = delete;
    ~Operands()
    {
        nexal_value_ex_destroy(first);
        nexal_value_ex_destroy(second);
        for (int i = 0; set && i < count; ++i)
            nexal_value_ex_destroy(set[i]);
        free(set);
    }
};

static bool read_set(_NexalDatagram *dg, Operands *operands)
{
    int32_t count;
    if (dg_scanf(dg, "+d", &count) < 0) {
        lea__report("nexal_dg2predicate: cannot extract array size from datagram");
        return false;
    }
    // Each element takes at least a type word and one byte, so a count above the remaining bytes
    // divided by 5 is refused before anything is allocated.
    if (!fits(dg, count, MIN_VALUE)) {
        lea__fail(NEXAL_ERR_DG_SHORT_READ, "nexal_dg2predicate: invalid array size read from datagram");
        return false;
    }
    // At least one slot is allocated so that a count of zero still gives a non-null array.
    operands->set = static_cast<nexal_value_ex **>(
        calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(nexal_value_ex *)));
    if (!operands->set) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_dg2predicate: failed to allocate memory for element array");
        return false;
    }
    // The count is stored before the loop so that, if a read fails midway, the destructor frees
    // the elements read so far.
    operands->count = count;
    for (int i = 0; i < count; ++i) {
        if (!(operands->set[i] = nexal_dg2value(dg))) {
            lea__report("nexal_dg2predicate: failed to extract array elements from datagram");
            return false;
        }
    }
    return true;
}

static bool read_operands(_NexalDatagram *dg, int type, Operands *operands)
{
    // The shape of the operands depends on the predicate type. Type 1 has a set, 2 and 10 have
    // none, 7 has two values, 8 has an address and a mask, 9 has a string, and every other type
    // has one value. This is the same layout nexal_pred2dg writes.
    switch (type) {
    case 1:
        return read_set(dg, operands);
    case 2:
    case 10:
        return true;
    case 7:
        if ((operands->first = nexal_dg2value(dg)) && (operands->second = nexal_dg2value(dg)))
            return true;
        lea__report("nexal_dg2predicate: failed to extract range limits from datagram");
        return false;
    case 8:
        if (dg_scanf(dg, "+aa", &operands->address, &operands->mask) == 0)
            return true;
        lea__report("nexal_dg2predicate: failed to extract mask information from datagram");
        return false;
    case 9:
        if (dg_scanf(dg, "+s", &operands->text) == 0)
            return true;
        lea__report("nexal_dg2predicate: failed to extract string from datagram");
        return false;
    default:
        if ((operands->first = nexal_dg2value(dg)))
            return true;
        lea__report("nexal_dg2predicate: failed to extract value from datagram");
        return false;
    }
}

static nexal_filter_predicate *create_predicate(const char *name, int dict_id, int negation, int type,
                                                const Operands &o)
{
    // Passes the operands in the variadic order take_operands reads them. The predicate keeps
    // copies, so Operands still frees its own.
    switch (type) {
    case 1:
        return nexal_filter_predicate_create(name, dict_id, negation, type, o.count, o.set);
    case 2:
    case 10:
        return nexal_filter_predicate_create(name, dict_id, negation, type);
    case 7:
        return nexal_filter_predicate_create(name, dict_id, negation, type, o.first, o.second);
    case 8:
        return nexal_filter_predicate_create(name, dict_id, negation, type, o.address, o.mask);
    case 9:
        return nexal_filter_predicate_create(name, dict_id, negation, type, o.text);
    default:
        return nexal_filter_predicate_create(name, dict_id, negation, type, o.first);
    }
}

static int nexal_dg2predicate(_NexalDatagram *dg, nexal_filter_rule *rule)
{
    lea__report("nexal_dg2predicate: *** called ***");
    int32_t negation, dict_id, type;
    char *name;
    if (dg_scanf(dg, "+dsdd", &negation, &name, &dict_id, &type) < 0) {
        lea__report("nexal_dg2predicate: failed to extract predicate from datagram");
        return -1;
    }
    // The range 0 to 10 is the one nexal_filter_predicate_create_e accepts. It is checked before
    // any operand is read.
    if (type < 0 || type > 10) {
        lea__fail(-1, "nexal_dg2predicate: unknown predicate type specified in datagram");
        return -1;
    }
    // Declared after the type check. Its destructor frees whatever was read on every return below,
    // including after a successful add.
    Operands operands;
    if (!read_operands(dg, type, &operands))
        return -1;
    nexal_filter_predicate *predicate = create_predicate(name, dict_id, negation, type, operands);
    if (!predicate) {
        lea__report("nexal_dg2predicate: failed to create predicate object");
        return -1;
    }
    int rc = nexal_filter_rule_add_predicate(rule, predicate);
    // The reference from creation is dropped whatever the add returned, the same way nexal_dg2rule
    // treats rules.
    nexal_filter_predicate_destroy(predicate);
    return rc;
}

// Reads the field names of actions 2 and 3 and makes the rule.
static nexal_filter_rule *read_rule_with_fields(_NexalDatagram *dg, int negation, int action)
{
    int32_t count;
    if (dg_scanf(dg, "+d", &count) < 0) {
        lea__report("nexal_dg2rule: cannot read field count fromd datagram");
        return nullptr;
    }
    // Actions 2 and 3 need at least one field name. Each name is bounded at the 4 bytes of an
    // empty text.
    if (count < 1 || !fits(dg, count, MIN_NAME)) {
        lea__fail(NEXAL_ERR_DG_SHORT_READ, "nexal_dg2rule: invalid field count read from datagram");
        return nullptr;
    }
    auto **names = static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    if (!names) {
        lea__fail(NEXAL_ERR_MALLOC, "nexal_dg2rule: failed to allocate memory for field array");
        return nullptr;
    }
    nexal_filter_rule *rule = nullptr;
    int i = 0;
    // The loop stops at the first failed read, so i being below count afterwards marks a failure
    // and no rule is made.
    while (i < count && dg_scanf(dg, "+s", &names[i]) == 0)
        ++i;
    if (i < count)
        lea__report("nexal_dg2rule: failed to read fields from datagram");
    else
        rule = nexal_filter_rule_create(negation, action, static_cast<int>(count), names);
    // Only the pointer array is freed here, not the strings it listed.
    free(names);
    return rule;
}

static int nexal_dg2rule(_NexalDatagram *dg, nexal_filter_rulebase *rulebase)
{
    lea__report("nexal_dg2rule: *** called ***");
    int32_t negation, predicates, action;
    if (dg_scanf(dg, "+ddd", &negation, &predicates, &action) < 0) {
        lea__report("nexal_dg2rule: failed to extract rule from datagram");
        return -1;
    }
    // The only actions accepted are 0 to 3.
    if (action < 0 || action > 3) {
        lea__fail(-1, "nexal_dg2rule: invalid action read from datagram");
        return -1;
    }
    // Only actions 2 and 3 carry field names, which matches write_rule.
    nexal_filter_rule *rule = action == 2 || action == 3 ? read_rule_with_fields(dg, negation, action)
                                                         : nexal_filter_rule_create(negation, action);
    if (!rule) {
        lea__report("nexal_rule2dg: failed to create rule object");
        return -1;
    }
    int rc = 0;
    // The predicate count is checked after the rule exists, so a bad count still reaches the
    // destroy below. Each predicate is bounded at 16 bytes.
    if (!fits(dg, predicates, MIN_PREDICATE)) {
        lea__fail(NEXAL_ERR_DG_SHORT_READ, "nexal_dg2rule: invalid predicate count read from datagram");
        rc = -1;
    }
    for (int i = 0; rc == 0 && i < predicates; ++i) {
        if (nexal_dg2predicate(dg, rule) < 0) {
            lea__report("nexal_dg2rule: failed to extract predicate from datagram");
            rc = -1;
        }
    }
    // The rule joins the rulebase only when every predicate was read. The creation reference is
    // dropped in either case.
    if (rc == 0)
        rc = nexal_filter_rulebase_add_rule(rulebase, rule);
    nexal_filter_rule_destroy(rule);
    return rc;
}

int nexal_dg2filter(_NexalDatagram *dg, nexal_filter_rulebase **rulebase, int *operation, int *rulebase_id)
{
    lea__report("nexal_dg2filter: *** called ***");
    if (!dg || !rulebase || !operation || !rulebase_id) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_dg2filter: passed NULL parameters");
        return -1;
    }
    *rulebase = nullptr;
    if (dg_scanf(dg, "+dd", operation, rulebase_id) < 0) {
        lea__report("nexal_dg2filter: failed to extract filter from datagram");
        return -1;
    }
    // A withdrawal carries only the operation and the id. It succeeds with the rulebase left null.
    if (*operation == NEXAL_FILTER_WITHDRAW)
        return 0;
    if (*operation != NEXAL_FILTER_REGISTER) {
        lea__fail(-1, "nexal_dg2filter: invalid action specified");
        return -1;
    }
    int32_t rules;
    if (dg_scanf(dg, "+d", &rules) < 0) {
        lea__report("nexal_dg2filter: failed to extract rule count from datagram");
        return -1;
    }
    // Fewer than one rule is refused, as the encoder refuses an empty rulebase. Each rule is
    // bounded at 12 bytes.
    if (rules < 1 || !fits(dg, rules, MIN_RULE)) {
        lea__fail(NEXAL_ERR_DG_SHORT_READ, "nexal_dg2filter: invalid rule count read from datagram");
        return -1;
    }
    nexal_filter_rulebase *result = nexal_filter_rulebase_create();
    if (!result) {
        lea__report("nexal_dg2filter: cannot create filter");
        return -1;
    }
    // If any rule fails, the partly filled rulebase is destroyed and nothing is returned through
    // the pointer.
    for (int i = 0; i < rules; ++i) {
        if (nexal_dg2rule(dg, result) < 0) {
            lea__report("nexal_dg2filter: failed to extract rule from datagram");
            nexal_filter_rulebase_destroy(result);
            return -1;
        }
    }
    *rulebase = result;
    return 0;
}
