// The text form of a UUID: "<%08x,%08x,%08x,%08x>".
#include <cstdio>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/internal/lea_report.h"
#include "lea/record/nexal_uuid.h"

int nexal_uuid_to_string(const nexal_uuid *uuid, char *buffer, int size)
{
    if (!uuid || !buffer) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_uuid_to_string: invalid parameters specified");
        return -1;
    }
    if (size < NEXAL_UUID_TEXT_SIZE) {
        TD_DEBUG_LINE(0, "nexal_uuid_to_string: buffer of %d bytes is too small for the text (%d)", size,
                      NEXAL_UUID_TEXT_SIZE);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    // Written digit by digit: a record's UUID fields are turned into text
    // for every record forwarded.
    static const char hex[] = "0123456789abcdef";
    char *at = buffer;
    *at++ = '<';
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            *at++ = ',';
        for (int shift = 28; shift >= 0; shift -= 4)
            *at++ = hex[(uuid->words[i] >> shift) & 0xf];
    }
    *at++ = '>';
    *at = '\0';
    return 0;
}

// Each number is at most eight hexadecimal digits, as the text form writes
// them, so that none can overflow its word.
int nexal_uuid_from_string(nexal_uuid *uuid, const char *text)
{
    if (!uuid || !text) {
        lea__fail(NEXAL_ERR_NULL_ARG, "nexal_uuid_from_string: invalid parameters specified");
        return -1;
    }
    unsigned w[4];
    if (sscanf(text, "<%8x,%8x,%8x,%8x>", &w[0], &w[1], &w[2], &w[3]) != 4) {
        lea__fail(-1, "nexal_uuid_from_string: string is in invalid format");
        return -1;
    }
    return nexal_uuid_set(uuid, w[0], w[1], w[2], w[3]);
}
