#include "app/config/AuthMethods.h"

#include <vector>

#include "session/entity/nexal_auth_type.h"
#include "sic/methods/sic_method_table.h"

namespace Tarnwick {

namespace {

// Each name auth_type takes, in the order of its type, with the needs of the
// library's method it runs. A certificate method matches the log server by
// its SIC name, so without one the policy has no rule for it and the daemon
// can choose no method; and without an own SIC name the daemon speaks as
// the local name, for which the policy answers "deny".
std::vector<AuthMethod> MethodsOfTheLibrary()
{
    std::vector<AuthMethod> methods;
    for (const int type : nexal_auth_types_named()) {
        const SicMethodRow *row = sic_method_row(nexal_auth_type_method(type));
        if (row == nullptr)
            continue;
        methods.push_back({nexal_auth_type_name(type), row->own_certificate, row->sic_names, row->sic_names,
                           row->pinned_ca, row->shared_dir, row->putkey_method});
    }
    return methods;
}

} // namespace

std::span<const AuthMethod> AuthMethods()
{
    static const std::vector<AuthMethod> methods = MethodsOfTheLibrary();
    return methods;
}

const AuthMethod *FindAuthMethod(const std::string &name)
{
    for (const AuthMethod &method : AuthMethods())
        if (name == method.name)
            return &method;
    return nullptr;
}

} // namespace Tarnwick
