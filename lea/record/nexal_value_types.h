// The generic value types as data: one row per type code, saying how the
// cell holds the content and which item each wire form writes for it. The
// value's own datagram form, the record datagram, the filter datagram, the
// filter dump and the LEA conversions all read their choices from here.
//
// Ports (12, 13) are held in network order. The value's own form writes
// them as the 16-bit number h (so a little-endian host's port 80 goes as
// 50 00), while the record and filter forms write the two bytes as held, p
// (00 50): each form is what its peers read, so neither may change.
#pragma once

#include <cstdint>

#include "lea/record/nexal_value.h"

// How a type code keeps its content in the cell.
enum class nexal_value_class { none, word, half, byte, wide, text, block, bytes16 };

// Item letters. The codec's own: d (32-bit), a (IPv4 address), h (16-bit
// number), p (16 bits as held), c (byte), L (64-bit), s (text), b (block).
// Besides them: B the 16 inline bytes as one b item of 16 bytes, C the 16
// inline bytes as 16 c items, U the UUID's datagram form.
struct nexal_value_type_row {
    nexal_value_class kind;
    // The value's own datagram form: '\0' nothing after the type (code 0),
    // '?' no form.
    char value_item;
    const char *label; // the class as the value form's debug lines name it
    char record_item;  // in a record datagram; '\0' none
    char filter_item;  // in a filter datagram and its dump; '\0' none
    uint8_t lea_type;  // the LEA value type of the code; 0 none
};

inline constexpr nexal_value_type_row nexal_value_types[NEXAL_VALUE_TYPE_MAX + 1] = {
    /* 0 */ {nexal_value_class::none, '\0', "", '\0', '\0', 0},
    /* 1 */ {nexal_value_class::word, 'd', "I32_BIT", 'd', 'd', 5},
    /* 2 */ {nexal_value_class::word, 'a', "IP", 'a', 'a', 8},
    /* 3 */ {nexal_value_class::half, 'h', "UI16_BIT", '\0', '\0', 0},
    /* 4 */ {nexal_value_class::half, '?', "", '\0', '\0', 0},
    /* 5 */ {nexal_value_class::word, '?', "", '\0', '\0', 0},
    /* 6 */ {nexal_value_class::word, 'd', "I32_BIT", 'd', 'd', 1},
    /* 7 */ {nexal_value_class::word, 'd', "I32_BIT", 'd', 'd', 2},
    /* 8 */ {nexal_value_class::word, 'd', "I32_BIT", 'd', 'd', 3},
    /* 9 */ {nexal_value_class::word, 'd', "I32_BIT", 'd', 'd', 4},
    /* 10 */ {nexal_value_class::byte, 'c', "UI8_BIT", 'c', 'c', 6},
    /* 11 */ {nexal_value_class::byte, 'c', "UI8_BIT", 'c', 'c', 7},
    /* 12 */ {nexal_value_class::half, 'h', "UI16_BIT", 'p', 'p', 10},
    /* 13 */ {nexal_value_class::half, 'h', "UI16_BIT", 'p', 'p', 11},
    /* 14 */ {nexal_value_class::word, 'd', "UI32_BIT", 'd', 'd', 9},
    /* 15 */ {nexal_value_class::word, 'd', "UI32_BIT", 'd', 'd', 12},
    /* 16 */ {nexal_value_class::word, 'd', "UI32_BIT", 'd', 'd', 13},
    /* 17 */ {nexal_value_class::text, 's', "STRING", 's', 's', 14},
    /* 18 */ {nexal_value_class::word, 'd', "UI32_BIT", 'd', 'd', 15},
    /* 19 */ {nexal_value_class::word, 'd', "UI32_BIT", 'd', 'd', 16},
    /* 20 */ {nexal_value_class::half, 'h', "I16_BIT", '\0', '\0', 0},
    /* 21 */ {nexal_value_class::half, 'h', "UI16_BIT", 'h', 'h', 17},
    /* 22 */ {nexal_value_class::block, 'b', "BUFF", '\0', '\0', 0},
    /* 23 */ {nexal_value_class::word, 'd', "UI32_BIT", '\0', '\0', 0},
    /* 24 */ {nexal_value_class::byte, 'c', "UI8_BIT", '\0', '\0', 0},
    /* 25 */ {nexal_value_class::byte, 'c', "I8_BIT", '\0', '\0', 0},
    /* 26 */ {nexal_value_class::half, 'h', "UI16_BIT", '\0', '\0', 0},
    /* 27 */ {nexal_value_class::half, 'h', "I16_BIT", '\0', '\0', 0},
    /* 28 */ {nexal_value_class::word, 'd', "UI32_BIT", '\0', '\0', 0},
    /* 29 */ {nexal_value_class::word, 'd', "I32_BIT", '\0', '\0', 0},
    /* 30 */ {nexal_value_class::wide, 'L', "UI64_BIT", '\0', '\0', 0},
    /* 31 */ {nexal_value_class::wide, 'L', "I64_BIT", '\0', '\0', 0},
    /* 32 */ {nexal_value_class::text, 's', "STRING", 's', 's', 18},
    /* 33 */ {nexal_value_class::text, 's', "STRING", 's', 's', 19},
    /* 34 */ {nexal_value_class::text, 's', "STRING", 's', 's', 20},
    /* 35 */ {nexal_value_class::text, 's', "STRING", 's', 's', 21},
    /* 36 */ {nexal_value_class::text, 's', "STRING", 's', 's', 22},
    /* 37 */ {nexal_value_class::text, 's', "STRING", 's', 's', 23},
    /* 38 */ {nexal_value_class::bytes16, 'B', "IPV6", 'C', '\0', 25},
    /* 39 */ {nexal_value_class::bytes16, 'U', "IPV6", 'U', 'U', 24},
};

// The row of a type code; codes above the table get the row of no type
// with no form at all.
inline const nexal_value_type_row &nexal_value_type(uint32_t type)
{
    static constexpr nexal_value_type_row unknown = {nexal_value_class::none, '?', "", '\0', '\0', 0};
    return type <= NEXAL_VALUE_TYPE_MAX ? nexal_value_types[type] : unknown;
}
