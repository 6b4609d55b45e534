#include "session/entity/nexal_auth_type.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/entity/internal/nexal_entity_internal.h"

namespace {

struct AuthText {
    int type;
    const char *text; // the entity key's text
    bool prefix;      // any text that begins with it
    const char *name; // an application's name of the type, or null
};

// In the order the entity key's texts are tried.
const AuthText auth_texts[] = {
    {1, "auth_nexal", true, nullptr},
    {2, "ssl_nexal", true, nullptr},
    {4, "ssl_clear_nexal", false, nullptr},
    {5, "none", false, nullptr},
    {6, "fwn1", false, "fwn1"},
    {7, "ssl", false, "ssl"},
    {17, "ssl_clear", false, "ssl_clear_nexal"},
    {18, "sslca_clear", false, "sslca_clear"},
    {8, "sslca", false, "sslca"},
    {11, "sslca_comp", false, "sslca_comp"},
    {12, "sslca_rc4", false, "sslca_rc4"},
    {13, "sslca_rc4_comp", false, "sslca_rc4_comp"},
    {9, "asym_sslca", false, "asym_sslca"},
    {14, "asym_sslca_comp", false, "asym_sslca_comp"},
    {15, "asym_sslca_rc4", false, "asym_sslca_rc4"},
    {16, "asym_sslca_rc4_comp", false, "asym_sslca_rc4_comp"},
    {10, "local", false, "local"},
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

int nexal_auth_type_by_name(const std::string &name)
{
    for (const AuthText &entry : auth_texts)
        if (entry.name && name == entry.name)
            return entry.type;
    return -1;
}

const char *nexal_auth_type_name(int auth_type)
{
    for (const AuthText &entry : auth_texts)
        if (entry.type == auth_type)
            return entry.name;
    return nullptr;
}

std::string nexal_auth_type_names()
{
    std::vector<std::pair<int, const char *>> named;
    for (const AuthText &entry : auth_texts)
        if (entry.name)
            named.emplace_back(entry.type, entry.name);
    std::sort(named.begin(), named.end());
    std::string list;
    for (const auto &[type, name] : named)
        list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}
