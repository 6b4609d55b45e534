// Between LEA values and the generic values of the record and filter model:
// the value-type table and the conversion of one LEA value.
//
//   LEA      1  2  3  4  5  6   7   8  9   10  11  12  13  14  15  16  17  18-23  24  25
//   generic  6  7  8  9  1  10  11  2  14  12  13  15  16  17  18  19  21  32-37  39  38
#pragma once

#include "lea/client/lea_client.h"
#include "lea/record/nexal_value.h"

struct lea_value_ex;

// The generic type of a LEA value type, or -1 for a type outside 1 to 25.
int lea_filter_vt_lea_to_nexal(int lea_type);
// The LEA type of a generic value type, or 0 for one without (and for
// types outside 0 to 40).
int lea_filter_vt_nexal_to_lea(int nexal_type);

// Makes value hold the LEA value of the given type: a byte for 6 and 7, 16
// bits for 10, 11 and 17, a copy of the text for 14 and 18-23, the UUID's
// words for 24, the 16 bytes for 25 and the first word for the others. A
// type outside 1 to 25 leaves the value with the type -1 and no content.
// 0, or -1 when the value is null or a text cannot be copied.
int lea_filter_value_lea_to_nexal(const lea_value_cell *lea_value, int lea_type, nexal_value_ex *value);
// The same from a LEA value that carries its type.
int lea_filter_value_lea_ex_to_nexal(const lea_value_ex *lea_value, nexal_value_ex *value);
// The LEA value of a generic value: the first word for the generic types
// 1, 2, 6-9, 14-16, 18 and 19, a byte for 10 and 11, 16 bits for 12, 13
// and 21, a new copy of the text (the caller's) for 17 and 32-37, the 16
// bytes for 38. Any other type (the UUID's 39 too) sets *error to -1; else
// it is 0.
lea_value_cell lea_filter_value_nexal_to_lea(const nexal_value_ex *value, int *error);
