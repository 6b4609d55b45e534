// Splits arbitrary text into names, as a list and as a DN-aware list.
#include <cstdint>
#include <string>

#include "sic/policy/pm_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    PMlist_t *names = nullptr;
    if (PM_split_names(text.c_str(), "fuzz", &names) == PM_OK)
        PM_list_free(names);
    names = nullptr;
    if (PM_names_from_text(text.c_str(), "fuzz", &names) == PM_OK)
        PM_list_free(names);
    return 0;
}
