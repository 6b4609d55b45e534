// Splitting a names text into names.
#include <cstring>
#include <string>

#include "cert/dn/dn_flat.h"
#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_names.h"

static bool separator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

// The end of a quoted item that begins after its opening quote at start:
// the closing quote, or null when there is none. A quote after "=" opens a
// quoted attribute value, whose closing quote belongs to the item.
static const char *closing_quote(const char *start)
{
    for (const char *p = start; *p; ++p) {
        if (*p != '"')
            continue;
        if (p == start || p[-1] != '=')
            return p;
        p = strchr(p + 1, '"');
        if (!p)
            return nullptr;
    }
    return nullptr;
}

int PM_split_names(const char *text, const char *title, PMlist_t **out)
{
    if (!text || !out)
        return PM_ILLEGAL_PARAMETER;
    *out = nullptr;
    PMlist_t *names = pm__names_new(title, 4);
    if (!names)
        return PM_OUT_OF_MEMORY;
    const char *p = text;
    for (;;) {
        while (separator(*p))
            ++p;
        if (!*p)
            break;
        const char *start = p;
        const char *end;
        if (*p == '"') {
            start = p + 1;
            end = closing_quote(start);
            if (!end) {
                PM_DEBUG("PM_split_names: unbalanced quote (%s)", text);
                PM_list_free(names);
                return PM_ILLEGAL_PARAMETER;
            }
            p = end + 1;
        } else {
            while (*p && !separator(*p))
                ++p;
            end = p;
        }
        if (end == start)
            continue;
        std::string name(start, end);
        if (pm__names_add(names, name.c_str()) != PM_OK) {
            PM_list_free(names);
            return PM_OUT_OF_MEMORY;
        }
    }
    *out = names;
    return PM_OK;
}

int PM_names_from_text(const char *text, const char *title, PMlist_t **out)
{
    if (!text || !out)
        return PM_ILLEGAL_PARAMETER;
    if (!fwDN_IsLegalDN(text))
        return PM_split_names(text, title, out);
    *out = pm__names_new(title, 1);
    if (!*out || pm__names_add(*out, text) != PM_OK) {
        PM_list_free(*out);
        *out = nullptr;
        return PM_OUT_OF_MEMORY;
    }
    return PM_OK;
}
