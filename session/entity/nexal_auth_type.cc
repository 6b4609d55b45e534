#include "session/entity/nexal_auth_type.h"

#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/entity/internal/nexal_entity_internal.h"

namespace {

struct AuthText {
    int type;
    const char *text;
    bool prefix; // any text that begins with it
};

// In the order the texts are tried.
const AuthText auth_texts[] = {
    {1, "auth_nexal", true},
    {2, "ssl_nexal", true},
    {4, "ssl_clear_nexal", false},
    {5, "none", false},
    {6, "fwn1", false},
    {7, "ssl", false},
    {17, "ssl_clear", false},
    {18, "sslca_clear", false},
    {8, "sslca", false},
    {11, "sslca_comp", false},
    {12, "sslca_rc4", false},
    {13, "sslca_rc4_comp", false},
    {9, "asym_sslca", false},
    {14, "asym_sslca_comp", false},
    {15, "asym_sslca_rc4", false},
    {16, "asym_sslca_rc4_comp", false},
    {10, "local", false},
};

} // namespace

int nexal__auth_type_from_text(const char *text)
{
    for (const AuthText &entry : auth_texts) {
        size_t len = strlen(entry.text);
        if (entry.prefix ? strncmp(text, entry.text, len) == 0 : strcmp(text, entry.text) == 0)
            return entry.type;
    }
    return -1;
}

int nexal_get_auth_type(int auth_type, int incoming)
{
    if (auth_type == 0)
        return 6;
    if (auth_type == 3)
        return incoming ? 3 : 2;
    if ((auth_type >= 1 && auth_type <= 18) || auth_type == 999)
        return auth_type;
    TD_DEBUG_LINE(0, "nexal_get_auth_type: Bad auth_type %d", auth_type);
    return auth_type;
}
