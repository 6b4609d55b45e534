// The datagram form of a generic value: a d item with the type, then the
// item the type table gives. Reading goes through the datagram codec only.
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/record/internal/value_internal.h"
#include "lea/record/nexal_uuid.h"
#include "session/codec/dg.h"

int nexal_value_size(const nexal_value_t *value)
{
    // A null value counts as 0 bytes, not the 4 of a bare type.
    if (!value)
        return 0;
    const nexal_value_cell &cell = value->value;
    // Every form starts with the 4-byte d item holding the type, so an empty value is 4 bytes.
    int size = 4;
    switch (nexal_value_type(value->type).value_item) {
    case 'd':
    case 'a':
        // d and a items add 4 bytes; for example, a type-1 value is 4 + 4 = 8 bytes.
        return size + 4;
    case 'h':
        return size + 2;
    case 'c':
        return size + 1;
    case 'L':
        return size + 8;
    case 's':
        // A text adds 4 bytes plus its characters and NUL; "abc" gives 4 + 4 + 4 = 12. A null text
        // adds only the 4.
        return size + 4 + (cell.text ? static_cast<int>(strlen(cell.text)) + 1 : 0);
    case 'b':
        // A block adds 4 bytes plus its length, and the length counts only when data is not null.
        return size + 4 + (cell.block.data ? cell.block.length : 0);
    case 'B':
    case 'U':
        // Both letters add 20 bytes after the type, so a type-39 value totals 24.
        return size + 20;
    default:
        // Any letter not listed, including the empty type's, counts only the type word.
        return size;
    }
}

// Writes only the content item for a letter, not the type; letters without a case give -1.
int nexal_value__write_item(_NexalDatagram *dg, const nexal_value_cell &cell, char item)
{
    switch (item) {
    case 'd':
        return dg_printf(dg, "d", static_cast<int>(cell.word));
    case 'a':
        return dg_printf(dg, "a", cell.word);
    case 'h':
        // The 16-bit value is widened to int with zero fill, so 0xffff is passed as 65535.
        return dg_printf(dg, "h", static_cast<int>(cell.half));
    case 'p':
        return dg_printf(dg, "p", static_cast<int>(cell.half));
    case 'c':
        return dg_printf(dg, "c", static_cast<int>(cell.byte));
    case 'L':
        return dg_printf(dg, "L", static_cast<int64_t>(cell.wide));
    case 's':
        return dg_printf(dg, "s", cell.text);
    case 'b':
        return dg_printf(dg, "b", cell.block.data, static_cast<int>(cell.block.length));
    case 'B':
        // 'B' writes the 16 inline bytes as one block item of length 16.
        return dg_printf(dg, "b", cell.bytes, 16);
    case 'C':
        // 'C' writes the 16 bytes as 16 separate c items. It stops at the first failing write,
        // leaving the earlier items in the datagram.
        for (unsigned char byte : cell.bytes)
            if (dg_printf(dg, "c", static_cast<int>(byte)) < 0)
                return -1;
        return 0;
    case 'U': {
        nexal_uuid uuid;
        // The inline bytes are reinterpreted as four host-order words and written in the UUID
        // form, the mirror of the default case in read_fixed.
        memcpy(uuid.words, cell.bytes, sizeof uuid.words);
        return nexal_uuid_serialize(&uuid, dg);
    }
    default:
        return -1;
    }
}

int nexal_value_serialize(_NexalDatagram *dg, const nexal_value_t *value)
{
    if (!dg || !value) {
        TD_DEBUG_LINE(0, "nexal_value_serialize: Invalid Arguments: dg (%x), nexal_value_t (%x)",
                      nexal_value__addr_bits(dg), nexal_value__addr_bits(value));
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // The type is written before its row is checked, so a refused or failed content write leaves
    // the type word already in the datagram.
    if (dg_printf(dg, "d", static_cast<int>(value->type)) < 0) {
        lea__report("nexal_value_serialize: dg_printf Failed");
        return -1;
    }
    const nexal_value_type_row &row = nexal_value_type(value->type);
    // A '\0' item means the type carries no content, so the form is the type word alone.
    if (row.value_item == '\0')
        return 0;
    // '?' marks a type with no datagram form. It is refused with code 4, the bad-argument code,
    // not -1.
    if (row.value_item == '?') {
        TD_DEBUG_LINE(0, "nexal_value_serialize: Unsupported value_type %d", static_cast<int>(value->type));
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (nexal_value__write_item(dg, value->value, row.value_item) < 0) {
        TD_DEBUG_LINE(0, "nexal_value_serialize: dg_printf %s Failed", row.label);
        return -1;
    }
    return 0;
}

// Reads a text or block item and copies it into the value.
static int read_copied(_NexalDatagram *dg, nexal_value_t *value, uint32_t type, char letter)
{
    if (letter == 's') {
        char *text;
        // The codec hands back a pointer to the text. nexal_value_set copies it, so the value owns
        // its own text.
        if (dg_scanf(dg, "+s", &text) < 0) {
            lea__report("nexal_value_deserialize: dg_scanf STRING Failed");
            return -1;
        }
        return nexal_value_set(value, type, reinterpret_cast<intptr_t>(text), 0);
    }
    char *bytes;
    int length;
    if (dg_scanf(dg, "+b", &bytes, &length) < 0) {
        lea__report(letter == 'b' ? "nexal_value_deserialize: dg_scanf BUFF Failed"
                                  : "nexal_value_deserialize: dg_scanf IPV6 Failed");
        return -1;
    }
    // An IPv6 item must hold exactly 16 bytes. Any other length fails before the value is set,
    // leaving it at type 0.
    if (letter == 'B' && length != 16) {
        TD_DEBUG_LINE(0, "nexal_value_deserialize: dg_scanf read %d bytes instead of 16", length);
        return -1;
    }
    // For 'B', nexal_value_set copies the 16 bytes that first points to, as the plain set does for
    // type 38.
    if (letter == 'B')
        return nexal_value_set(value, type, reinterpret_cast<intptr_t>(bytes), 0);
    // A block is passed as the length first and the bytes second, the order nexal_value_set reads
    // for a block.
    if (nexal_value_set(value, type, length, reinterpret_cast<intptr_t>(bytes)) < 0) {
        lea__report("nexal_value_deserialize: failed to set BUFF");
        return -1;
    }
    return 0;
}

// Reads a fixed-size item straight into the cell.
static int read_fixed(_NexalDatagram *dg, nexal_value_t *value, char letter)
{
    // Writes only the cell and never the type; read_item stores the type once this succeeds.
    nexal_value_cell &cell = value->value;
    switch (letter) {
    case 'd': {
        int32_t word;
        if (dg_scanf(dg, "+d", &word) < 0)
            return -1;
        // The signed read keeps its bit pattern, so -1 is stored as 0xffffffff.
        cell.word = static_cast<uint32_t>(word);
        return 0;
    }
    case 'a':
        return dg_scanf(dg, "+a", &cell.word);
    case 'h': {
        int16_t half;
        if (dg_scanf(dg, "+h", &half) < 0)
            return -1;
        cell.half = static_cast<uint16_t>(half);
        return 0;
    }
    case 'c': {
        char byte;
        if (dg_scanf(dg, "+c", &byte) < 0)
            return -1;
        cell.byte = static_cast<uint8_t>(byte);
        return 0;
    }
    case 'L': {
        int64_t wide;
        if (dg_scanf(dg, "+L", &wide) < 0)
            return -1;
        cell.wide = static_cast<uint64_t>(wide);
        return 0;
    }
    // Any letter not matched above is read as a UUID form of four words.
    default: {
        nexal_uuid uuid;
        if (nexal_uuid_deserialize(&uuid, dg) < 0)
            return -1;
        // The four words are copied into the inline bytes in host order, matching how the 'U'
        // write reads them.
        memcpy(cell.bytes, uuid.words, sizeof uuid.words);
        return 0;
    }
    }
}

static int read_item(_NexalDatagram *dg, nexal_value_t *value, uint32_t type)
{
    const nexal_value_type_row &row = nexal_value_type(type);
    // A content-free type returns without setting the type, so the value keeps type 0 from
    // nexal_value_create.
    if (row.value_item == '\0')
        return 0;
    if (row.value_item == '?') {
        TD_DEBUG_LINE(0, "nexal_value_deserialize: Unsupported value_type %d", static_cast<int>(type));
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // Texts, blocks and IPv6 addresses go through nexal_value_set, which stores the type itself.
    if (row.value_item == 's' || row.value_item == 'b' || row.value_item == 'B')
        return read_copied(dg, value, type, row.value_item);
    if (read_fixed(dg, value, row.value_item) < 0) {
        TD_DEBUG_LINE(0, "nexal_value_deserialize: dg_scanf %s Failed", row.label);
        return -1;
    }
    // The type is stored only after the item is read, so a failed read leaves an empty value that
    // destroy releases without freeing any pointer.
    value->type = type;
    return 0;
}

nexal_value_t *nexal_value_deserialize(_NexalDatagram *dg)
{
    if (!dg) {
        TD_DEBUG_LINE(0, "nexal_value_deserialize: Invalid Arguments: dg (%x)", nexal_value__addr_bits(dg));
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return nullptr;
    }
    nexal_value_t *value = nexal_value_create();
    if (!value) {
        lea__report("nexal_value_deserialize: Failed to create value");
        return nullptr;
    }
    int32_t type;
    // The type is read as signed and cast. A negative number becomes a large unsigned type, which
    // the row lookup must handle.
    if (dg_scanf(dg, "+d", &type) < 0) {
        lea__report("nexal_value_deserialize: dg_scanf Failed");
        nexal_value_destroy(value);
        return nullptr;
    }
    if (read_item(dg, value, static_cast<uint32_t>(type)) < 0) {
        // On any failure the partly built value is destroyed and null is returned.
        nexal_value_destroy(value);
        return nullptr;
    }
    return value;
}
