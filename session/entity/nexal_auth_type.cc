#include "session/entity/nexal_auth_type.h"

#include <cstring>
#include <vector>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/entity/internal/nexal_entity_internal.h"

namespace {

// The type of an entity that names none.
constexpr int kDefaultType = 6;

struct AuthText {
    int type;
    const char *text;        // the entity key's text, or null for a type it cannot name
    bool prefix;             // any text that begins with it
    const char *name;        // an application's name of the type, or null
    const char *method;      // the library's method (sic_method_table.h) a connection of the type runs
    const char *old_service; // the service its peers listen for, of the types older than the service's
                             // own name, or null
};

// A type the entity key and applications call by its method's name.
constexpr AuthText named(int type, const char *method)
{
    return {type, method, false, method, method, nullptr};
}

// In the order of the types. The entity key's texts are tried in this
// order too; only the first two match by their beginning, and no other
// text begins with either.
const AuthText auth_texts[] = {
    {1, "auth_nexal", true, nullptr, "fwn1", "fwn1_nexal"},
    {2, "ssl_nexal", true, nullptr, "ssl", "ssl_nexal"},
    // The side decides: an outgoing connection takes 2.
    {3, nullptr, false, nullptr, "ssl", "ssl_nexal"},
    {4, "ssl_clear_nexal", false, nullptr, "sslclear", "ssl_clear_nexal"},
    named(5, "none"),
    named(6, "fwn1"),
    named(7, "ssl"),
    named(8, "sslca"),
    named(9, "asym_sslca"),
    named(10, "local"),
    named(11, "sslca_comp"),
    named(12, "sslca_rc4"),
    named(13, "sslca_rc4_comp"),
    named(14, "asym_sslca_comp"),
    named(15, "asym_sslca_rc4"),
    named(16, "asym_sslca_rc4_comp"),
    // The application's name of 17 is the entity key's text of 4.
    {17, "ssl_clear", false, "ssl_clear_nexal", "sslclear", nullptr},
    named(18, "sslca_clear"),
    {999, nullptr, false, nullptr, "hv_local", nullptr},
};

const AuthText *find_type(int auth_type)
{
    for (const AuthText &entry : auth_texts)
        if (entry.type == auth_type)
            return &entry;
    return nullptr;
}

// A text of the type's row, or null for a type that is not known.
const char *text_of_type(int auth_type, const char *AuthText::*field)
{
    const AuthText *entry = find_type(auth_type);
    return entry ? entry->*field : nullptr;
}

} // namespace

int nexal__auth_type_from_text(const char *text)
{
    for (const AuthText &entry : auth_texts) {
        if (!entry.text)
            continue;
        size_t len = strlen(entry.text);
        if (entry.prefix ? strncmp(text, entry.text, len) == 0 : strcmp(text, entry.text) == 0)
            return entry.type;
    }
    return -1;
}

int nexal_get_auth_type(int auth_type, int incoming)
{
    if (auth_type == 0)
        return kDefaultType;
    if (auth_type == 3)
        return incoming ? 3 : 2;
    if (find_type(auth_type))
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
    return text_of_type(auth_type, &AuthText::name);
}

std::vector<int> nexal_auth_types_named()
{
    std::vector<int> types;
    for (const AuthText &entry : auth_texts)
        if (entry.name)
            types.push_back(entry.type);
    return types;
}

std::string nexal_auth_type_names()
{
    std::string list;
    for (const int type : nexal_auth_types_named())
        list += (list.empty() ? "" : ", ") + std::string(nexal_auth_type_name(type));
    return list;
}

const char *nexal_auth_type_method(int auth_type)
{
    return text_of_type(auth_type, &AuthText::method);
}

const char *nexal_auth_type_default_method()
{
    return nexal_auth_type_method(kDefaultType);
}

const char *nexal_auth_type_old_service(int auth_type)
{
    return text_of_type(auth_type, &AuthText::old_service);
}
