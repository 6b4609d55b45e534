// The local SIC name.
#include <cstring>

#include "base/debug/debug.h"
#include "sic/handle/sic_handle.h"

const char *sic_get_my_local_sic_name()
{
    return SIC_LOCAL_SIC_NAME;
}

int sic_is_local_sic_name(const char *text)
{
    size_t len = strlen(SIC_LOCAL_SIC_NAME);
    if (!text || strncmp(text, SIC_LOCAL_SIC_NAME, len) != 0)
        return 0;
    // A context number may follow; anything else makes another name.
    for (const char *p = text + len; *p; ++p)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

int sic_is_empty_sic_name(const char *text)
{
    return !text || !*text ? 1 : 0;
}

void sic_debug()
{
    TdAddTopic("SIC", 1);
}
