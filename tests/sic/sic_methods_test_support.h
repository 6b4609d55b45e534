// The two methods most handshake tests run on: "none" and "deny".
#pragma once

#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"

// Registers "none" and "deny" with their handlers on the handle; 0 or -1.
inline int add_none_and_deny(SicHandle *handle)
{
    if (sic_add_auth_handler(handle, "none", auth_none_srv_handler, auth_none_clnt_handler, nullptr,
                             nullptr) != 0)
        return -1;
    return sic_add_auth_handler(handle, "deny", auth_deny_srv_handler, auth_deny_clnt_handler, nullptr,
                                nullptr);
}
