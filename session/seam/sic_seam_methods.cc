// Authentication types of entities and the SIC methods they stand for.
#include "session/seam/internal/sic_seam_internal.h"

namespace {

// One authentication type: its number, the SIC method name, and an extra service name for which
// nexal_init_entity_sic adds a second rule set; null when there is none.
struct AuthMethod {
    int auth_type;
    const char *method;
    const char *old_service;
};

// Searched in order and the first match wins; types 2 and 3 give the same pair, and only types 1
// to 4 have an extra service. Any number not listed, such as 0 or 19, is unknown.
const AuthMethod auth_methods[] = {
    {1, "fwn1", "fwn1_nexal"},
    {2, "ssl", "ssl_nexal"},
    {3, "ssl", "ssl_nexal"},
    {4, "sslclear", "ssl_clear_nexal"},
    {5, "none", nullptr},
    {6, "fwn1", nullptr},
    {7, "ssl", nullptr},
    {8, "sslca", nullptr},
    {9, "asym_sslca", nullptr},
    {10, "local", nullptr},
    {11, "sslca_comp", nullptr},
    {12, "sslca_rc4", nullptr},
    {13, "sslca_rc4_comp", nullptr},
    {14, "asym_sslca_comp", nullptr},
    {15, "asym_sslca_rc4", nullptr},
    {16, "asym_sslca_rc4_comp", nullptr},
    {17, "sslclear", nullptr},
    {18, "sslca_clear", nullptr},
    {999, "hv_local", nullptr},
};

} // namespace

// old_service must not be null: it is written on every path, and set to null when the type is
// unknown.
const char *sic__auth_method(int auth_type, const char **old_service)
{
    for (const AuthMethod &entry : auth_methods) {
        if (entry.auth_type == auth_type) {
            *old_service = entry.old_service;
            return entry.method;
        }
    }
    *old_service = nullptr;
    return nullptr;
}
