// Helpers shared by the secure-channel stand-ins.
#pragma once

// At this boundary an empty text is no text.
inline bool sic__given(const char *text)
{
    return text && *text;
}

// The SIC method of an authentication type, with the old service name that
// types 1 to 4 also get a rule for (null for the others); null for a type
// that has no method.
const char *sic__auth_method(int auth_type, const char **old_service);
