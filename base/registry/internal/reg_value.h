// The stored text of one registry value: the text itself for type 1 (behind
// "[1]" when it begins with "["), "[4]" and a decimal for type 4, "[0]" for
// type 0, and for any other type "[" + ('0' + type) + "]" followed by two
// upper-case hexadecimal digits per byte, in order.
#pragma once

#include <cstddef>
#include <string>

// Size of the buffer a stored text must fit in, its final 0 included.
constexpr size_t REGISTRY_VALUE_TEXT_SIZE = 65536;

// Builds the stored text; -1 for a type out of range, missing data or a
// text that does not fit.
int registry__value_build(int type, const void *data, int length, std::string *out);

// The type of a stored text and where its payload begins.
struct RegistryValueText {
    int type;
    const char *payload;
};
RegistryValueText registry__value_split(const char *stored);

// Reads a stored text into the caller's data as the registry query does:
// *length becomes the size the value needs; -1 when data is missing, room is
// short or the text is not a valid form of its type.
int registry__value_read(const char *stored, int *type, void *data, int *length);
