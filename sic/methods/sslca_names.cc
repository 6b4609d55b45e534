// The names of the sslca method family, shared by the methods and by the
// session queries that need to know whether a session ran one of them.
#include <cstring>
#include <iterator>

#include "sic/methods/sic_methods.h"

namespace {

bool name_in(const char *name, const char *const *names, size_t count)
{
    if (!name)
        return false;
    for (size_t i = 0; i < count; i++)
        if (strcmp(name, names[i]) == 0)
            return true;
    return false;
}

} // namespace

int is_sslca_auth(const char *name)
{
    static const char *const names[] = {"sslca", "sslca_comp", "sslca_rc4", "sslca_rc4_comp", "sslca_clear"};
    return name_in(name, names, std::size(names)) ? 1 : 0;
}

int is_asym_sslca_auth(const char *name)
{
    static const char *const names[] = {"asym_sslca", "asym_sslca_comp", "asym_sslca_rc4",
                                        "asym_sslca_rc4_comp"};
    return name_in(name, names, std::size(names)) ? 1 : 0;
}
