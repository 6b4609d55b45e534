// The debug dump of a rulebase, one debug line per item.
#include <arpa/inet.h>

#include <cstring>

#include "base/container/lst.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/filter/nexal_filter_print.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"
#include "lea/record/nexal_value_types.h"

// Indexed directly by predicate type, so its eleven entries make 0 through 10 the printable types.
// nexal_filter_predicate_print checks that range before any lookup.
static const char *const type_names[] = {
    "EQUALS",  "BELONGS_TO",    "EXISTS",           "GREATER",         "GREATER_EQUAL",
    "SMALLER", "SMALLER_EQUAL", "BELONGS_TO_RANGE", "BELONGS_TO_MASK", "CONTAINS_SUBSTRING",
    "TRUE",
};

// Values print in the types that travel in a filter.
int nexal_filter_value_print(const nexal_value_ex *value)
{
    if (!value) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_value_print: invalid value specified");
        return -1;
    }
    const nexal_value_cell &cell = value->value;
    int vt = static_cast<int>(value->type);
    // Dispatch goes by the filter_item letter of the value's type, not by the type number, so 'd'
    // and 'a' print alike. A letter not listed here fails with -1.
    switch (nexal_value_type(value->type).filter_item) {
    case 'd':
    case 'a':
        TD_DEBUG_LINE(0, "VALUE: vt: %d\nVALUE: value: %d", vt, static_cast<int>(cell.word));
        return 0;
    case 'c':
        TD_DEBUG_LINE(0, "VALUE: vt: %d\nVALUE: value: %d", vt, cell.byte);
        return 0;
    case 'p':
        // A port is held in network order; the dump shows its number.
        TD_DEBUG_LINE(0, "VALUE: vt: %d\nVALUE: value: %d", vt, ntohs(cell.half));
        return 0;
    case 'h':
        // Unlike the port case, this half prints as stored, without ntohs.
        TD_DEBUG_LINE(0, "VALUE: vt: %d\nVALUE: value: %d", vt, cell.half);
        return 0;
    case 's':
        // A null text prints as an empty string rather than being passed to %s.
        TD_DEBUG_LINE(0, "VALUE: vt: %d\nVALUE: value: %s", vt, cell.text ? cell.text : "");
        return 0;
    case 'U': {
        nexal_uuid uuid;
        // The cell's bytes fill the uuid's words, sizeof words of them, before the uuid is
        // formatted into a text buffer.
        memcpy(uuid.words, cell.bytes, sizeof uuid.words);
        char text[NEXAL_UUID_TEXT_SIZE];
        nexal_uuid_to_string(&uuid, text, sizeof text);
        TD_DEBUG_LINE(0, "VALUE: vt: %d\nVALUE: value: %s", vt, text);
        return 0;
    }
    default:
        lea__fail(-1, "nexal_filter_value_print: unknown value type");
        return -1;
    }
}

// The operands by type, after the header line that names the type.
static int print_operands(const nexal_filter_predicate *predicate)
{
    int rc = 0;
    // The type decides how first and second are read. A set uses a count and a value array, a
    // range two values, a mask two words, and the rest one value.
    switch (predicate->type) {
    case 1:
        TD_DEBUG_LINE(0, "PREDICATE: set size: %d", predicate->first.count);
        // Every element is printed even after one fails; rc only records that some element did.
        for (int i = 0; i < predicate->first.count; ++i)
            if (nexal_filter_value_print(predicate->second.values[i]) < 0)
                rc = -1;
        return rc;
    // EXISTS and TRUE carry no operands, so only the header shows.
    case 2:
    case 10:
        return 0;
    case 7:
        if (nexal_filter_value_print(predicate->first.value) < 0)
            rc = -1;
        if (nexal_filter_value_print(predicate->second.value) < 0)
            rc = -1;
        return rc;
    case 8:
        // The address and mask are printed as signed decimal ints of the stored words, not as
        // dotted addresses.
        TD_DEBUG_LINE(0, "PREDICATE: netaddr: %d\nPREDICATE: subnet: %d",
                      static_cast<int>(predicate->first.word), static_cast<int>(predicate->second.word));
        return 0;
    case 9: {
        // The substring text is read straight from the value cell, bypassing the type dispatch of
        // nexal_filter_value_print.
        const char *text = predicate->first.value ? predicate->first.value->value.text : nullptr;
        TD_DEBUG_LINE(0, "PREDICATE: string: %s", text ? text : "");
        return 0;
    }
    default:
        // Reached for types 0 and 3 to 6. For type 4 this prints GREATER_EQUAL after the header's
        // EQUALS, then the single operand.
        TD_DEBUG_LINE(0, "%s", type_names[predicate->type]);
        return nexal_filter_value_print(predicate->first.value);
    }
}

// The text after "pred type: " on the header line. Comparisons name
// EQUALS there and their own type on the line after it.
static const char *type_head(int type)
{
    switch (type) {
    case 0:
    // A GNU case range covering GREATER through SMALLER_EQUAL.
    case 3 ... 6:
        return "EQUALS\n";
    case 7:
        // The range head adds a bounds line, under which print_operands writes both bound values.
        return "BELONGS_TO_RANGE\nPREDICATE: bounds:";
    default:
        return type_names[type];
    }
}

int nexal_filter_predicate_print(const nexal_filter_predicate *predicate)
{
    // Bounding type to 0..10 here is what keeps the type_names lookups in type_head and
    // print_operands inside the array.
    if (!predicate || predicate->type < 0 || predicate->type > 10) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_predicate_print: invalid predicate specified");
        return -1;
    }
    TD_DEBUG_LINE(0,
                  "PREDICATE: negate: %d\nPREDICATE: attribute (text): %s\nPREDICATE: attribute (numeric): "
                  "%d\nPREDICATE: dict: %d\nPREDICATE: pred type: %s",
                  predicate->negation, predicate->attr_name, predicate->attr_id, predicate->dict_id,
                  type_head(predicate->type));
    return print_operands(predicate);
}

int nexal_filter_rule_print(const nexal_filter_rule *rule)
{
    if (!rule) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rule_print: invalid rule specified");
        return -1;
    }
    TD_DEBUG_LINE(0, "RULE: negation: %d", rule->negation);
    TD_DEBUG_LINE(0, "RULE: predicate count: %d", lst_nelements(rule->predicates));
    TD_DEBUG_LINE(0, "RULE: action: %d\n", rule->action);
    // Only actions 2 and 3 carry field lists, as at rule creation. Each field prints as name=id,
    // and an unresolved field shows -1.
    if (rule->action == 2 || rule->action == 3) {
        TD_DEBUG_LINE(0, "RULE: field list count: %d\nRULE: field array:", rule->field_count);
        for (int i = 0; i < rule->field_count; ++i)
            TD_DEBUG_LINE(0, "%s=%d", rule->field_names[i], rule->field_ids[i]);
    }
    int rc = 0;
    int number = 0;
    // Predicates are numbered from 1 in list order. A failed predicate sets rc but the walk
    // continues, and one summary report follows it.
    for (lst_node_t *node = lst_first(rule->predicates); node; node = lst_next(node)) {
        ++number;
        TD_DEBUG_LINE(0, "RULE: PREDICATE %d:", number);
        if (nexal_filter_predicate_print(static_cast<const nexal_filter_predicate *>(lst_data(node))) < 0)
            rc = -1;
    }
    if (rc < 0)
        lea__report("nexal_filter_rule_print: failed to print predicates");
    return rc;
}

int nexal_filter_rulebase_print(const nexal_filter_rulebase *rulebase)
{
    if (!rulebase) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_filter_rulebase_print: invalid rulebase specified");
        return -1;
    }
    // The same pattern one level up: rules are numbered from 1, every rule is printed, and a
    // failure is reported once at the end.
    TD_DEBUG_LINE(0, "RULEBASE: number of rules is %d", lst_nelements(rulebase->rules));
    int rc = 0;
    int number = 0;
    for (lst_node_t *node = lst_first(rulebase->rules); node; node = lst_next(node)) {
        ++number;
        TD_DEBUG_LINE(0, "RULEBASE: rule %d:", number);
        if (nexal_filter_rule_print(static_cast<const nexal_filter_rule *>(lst_data(node))) < 0)
            rc = -1;
    }
    if (rc < 0)
        lea__report("nexal_filter_rulebase_print: failed to print rules");
    return rc;
}
