/*
 * Copies a text with every byte below 0x20 except tab, and 0x7f, written as \x and two hex digits,
 * so ESC gives \x1b; a null text gives an empty string.
 */
#include <cstdio>

#include "sic/conn/internal/sic_conn_internal.h"

std::string sic__printable(const char *text)
{
    std::string out;
    for (const char *p = text; p && *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
