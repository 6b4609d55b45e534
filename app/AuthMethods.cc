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
    // name, certificate file, SIC name, entity SIC name, CA fingerprint, shared directory, put-key
    {"fwn1", false, false, false, false, false, "fwn1"},
    {"ssl", false, false, false, false, false, "ssl"},
    {"sslca", true, true, true, false, false, nullptr},
    {"asym_sslca", false, true, true, true, false, nullptr},
    {"local", false, false, false, false, true, nullptr},
    {"sslca_comp", true, true, true, false, false, nullptr},
    {"sslca_rc4", true, true, true, false, false, nullptr},
    {"sslca_rc4_comp", true, true, true, false, false, nullptr},
    {"asym_sslca_comp", false, true, true, true, false, nullptr},
    {"asym_sslca_rc4", false, true, true, true, false, nullptr},
    {"asym_sslca_rc4_comp", false, true, true, true, false, nullptr},
    // The keys of ssl serve its clear form.
    {"ssl_clear_nexal", false, false, false, false, false, "ssl"},
    {"sslca_clear", true, true, true, false, false, nullptr},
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
