/*
 * Converts registry values between caller buffers and stored text. The text is a "[t]" prefix with
 * the type as one character, then a form chosen by type: plain text for strings, decimal for
 * DWORD, and upper-case hex pairs for every other type except NONE. registry__value_split parses
 * the prefix back and takes any text without a valid prefix as a string. registry__value_read
 * fills the caller's buffer and always reports the length the value needs.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/registry/internal/reg_value.h"
#include "base/registry/registry.h"
#include "base/util/strutil.h"

static const char kHexDigits[] = "0123456789ABCDEF";

static std::string prefix_of(int type)
{
    // The type can be up to 11, which runs past '9': type 11 gives "[;]", and split accepts the
    // same range.
    return std::string{'[', static_cast<char>('0' + type), ']'};
}

int registry__value_build(int type, const void *data, int length, std::string *out)
{
    if (type < 0 || type > HVXREG_TYPE_MAX || length < 0)
        return -1;
    if (type == HVXREG_NONE) {
        *out = prefix_of(type);
        return 0;
    }
    if (data == nullptr && (type == HVXREG_SZ || type == HVXREG_DWORD || length > 0))
        return -1;
    if (type == HVXREG_SZ) {
        const char *text = static_cast<const char *>(data);
        // A string gets the "[1]" prefix only when it starts with '['; without it, "[3]ab" would
        // be read back as binary. Any other string is stored bare.
        std::string prefix = text[0] == '[' ? prefix_of(type) : std::string();
        // The +1 counts the terminating null against REGISTRY_VALUE_TEXT_SIZE.
        if (prefix.size() + strlen(text) + 1 > REGISTRY_VALUE_TEXT_SIZE)
            return -1;
        *out = prefix + text;
        return 0;
    }
    if (type == HVXREG_DWORD) {
        // A number is four bytes; a shorter buffer is refused, not overread.
        if (length < 4)
            return -1;
        int32_t number;
        memcpy(&number, data, sizeof number);
        *out = prefix_of(type) + std::to_string(number);
        return 0;
    }
    std::string text = prefix_of(type);
    // Two digits per byte plus 2: 3 bytes need 8, which must fit in what the 3-character prefix
    // leaves.
    if (2 * static_cast<size_t>(length) + 2 > REGISTRY_VALUE_TEXT_SIZE - text.size())
        return -1;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (int i = 0; i < length; ++i) {
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0xF];
    }
    *out = std::move(text);
    return 0;
}

RegistryValueText registry__value_split(const char *stored)
{
    // Only '[', one character from '0' to '0'+HVXREG_TYPE_MAX, then ']' counts as a prefix;
    // anything else is the whole text of a string.
    if (stored[0] != '[' || strlen(stored) < 3 || stored[2] != ']' || stored[1] < '0' ||
        stored[1] > '0' + HVXREG_TYPE_MAX)
        return {HVXREG_SZ, stored};
    return {stored[1] - '0', stored + 3};
}

// Each pair of digits is one byte; a last lone digit is a byte of its own.
static bool read_hex(const char *hex, size_t n, unsigned char *out)
{
    for (size_t i = 0; i < n; ++i) {
        int high = new_get_hexval(static_cast<unsigned char>(hex[2 * i]));
        // -2 marks a missing low digit: "ABC" becomes 0xAB, then a lone C becomes the byte 0x0C.
        int low = hex[2 * i + 1] != '\0' ? new_get_hexval(static_cast<unsigned char>(hex[2 * i + 1])) : -2;
        if (high < 0 || low == -1)
            return false;
        out[i] = static_cast<unsigned char>(low == -2 ? high : (high << 4) | low);
    }
    return true;
}

static bool read_decimal(const char *text, int32_t *out)
{
    char *end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    // The whole text must be a number that fits in 32 bits, so "12x" and "" are refused.
    if (end == text || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

int registry__value_read(const char *stored, int *type, void *data, int *length)
{
    if (type == nullptr || length == nullptr)
        return -1;
    RegistryValueText v = registry__value_split(stored);
    // *length is set to the needed size before the room check, so a buffer that is too small still
    // learns the size: "hello" reports 5 and needs room 6.
    int room = *length;
    *length = 0;
    *type = v.type;
    // NONE carries no data, so a null buffer is accepted only here.
    if (v.type == HVXREG_NONE)
        return 0;
    if (data == nullptr)
        return -1;
    size_t n = strlen(v.payload);
    if (v.type == HVXREG_SZ) {
        if (n > INT_MAX - 1)
            return -1;
        *length = static_cast<int>(n);
        if (room < static_cast<int>(n) + 1)
            return -1;
        memcpy(data, v.payload, n + 1);
        return 0;
    }
    if (v.type == HVXREG_DWORD) {
        *length = 4;
        int32_t number;
        if (room < 4 || !read_decimal(v.payload, &number))
            return -1;
        memcpy(data, &number, sizeof number);
        return 0;
    }
    // An odd digit count rounds up, so 3 digits need 2 bytes.
    size_t bytes = (n + 1) / 2;
    *length = static_cast<int>(bytes);
    // A negative room is refused before the cast, because cast to size_t it would look huge.
    if (room < 0 || static_cast<size_t>(room) < bytes)
        return -1;
    return read_hex(v.payload, bytes, static_cast<unsigned char *>(data)) ? 0 : -1;
}
