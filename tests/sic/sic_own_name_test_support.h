// The SIC name a test gives its handle as its own.
#pragma once

// The name callback of a handle: always the same invented name.
inline const char *fw1_name(void *)
{
    return "cn=fw1,o=acme";
}
