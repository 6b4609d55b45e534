#include "app/AuthMethods.h"

namespace Tarnwick {

// What each method needs was found by running it against a log server set
// up for it without each setting in turn. The certificate methods match the
// log server by its SIC name, so without one the policy has no rule for it
// and the daemon can choose no method; the asymmetric ones also take the
// server's CA only when it has the pinned fingerprint, and without an own
// SIC name the daemon speaks as the local name, for which the policy
// answers "deny".
static const AuthMethod authMethods[] = {
    // name, type, certificate file, SIC name, entity SIC name, CA fingerprint, shared directory, put-key
    {"fwn1", 6, false, false, false, false, false, "fwn1"},
    {"ssl", 7, false, false, false, false, false, "ssl"},
    {"sslca", 8, true, true, true, false, false, nullptr},
    {"asym_sslca", 9, false, true, true, true, false, nullptr},
    {"local", 10, false, false, false, false, true, nullptr},
    {"sslca_comp", 11, true, true, true, false, false, nullptr},
    {"sslca_rc4", 12, true, true, true, false, false, nullptr},
    {"sslca_rc4_comp", 13, true, true, true, false, false, nullptr},
    {"asym_sslca_comp", 14, false, true, true, true, false, nullptr},
    {"asym_sslca_rc4", 15, false, true, true, true, false, nullptr},
    {"asym_sslca_rc4_comp", 16, false, true, true, true, false, nullptr},
    // The keys of ssl serve its clear form.
    {"ssl_clear_nexal", 17, false, false, false, false, false, "ssl"},
    {"sslca_clear", 18, true, true, true, false, false, nullptr},
};

std::span<const AuthMethod> AuthMethods()
{
    return authMethods;
}

const AuthMethod *FindAuthMethod(const std::string &name)
{
    for (const AuthMethod &method : authMethods)
        if (name == method.name)
            return &method;
    return nullptr;
}

} // namespace Tarnwick
