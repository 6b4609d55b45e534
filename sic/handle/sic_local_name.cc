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
    return text && strncmp(text, SIC_LOCAL_SIC_NAME, strlen(SIC_LOCAL_SIC_NAME)) == 0 ? 1 : 0;
}

int sic_is_empty_sic_name(const char *text)
{
    return !text || !*text ? 1 : 0;
}

void sic_debug()
{
    TdAddTopic("SIC", 1);
}
