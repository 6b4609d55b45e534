// Arbitrary text as a black-list serial: the decoder takes exactly the
// texts of hexadecimal digit pairs, writes nothing else, and the list grows
// by one entry at most, only for a text it took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "support/fuzz_quiet.h"
#include "trust/blacklist/fwcert_black_list_imp.h"

namespace {

bool all_hex(const char *text, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!strchr("0123456789abcdefABCDEF", text[i]) || text[i] == '\0')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *hex = text.c_str();
    size_t length = strlen(hex);
    bool good = length % 2 == 0 && all_hex(hex, length);

    // The count the text is read with: its own, or one off it.
    int len = static_cast<int>(length / 2) + (size > 0 ? data[0] % 3 - 1 : 0);
    std::vector<unsigned char> bin(static_cast<size_t>(len > 0 ? len : 0) + 1, 0xa5);
    int rc = fwcert_hex_to_bin(hex, bin.data(), len);
    if (rc != (good && 2 * static_cast<size_t>(len) == length ? 0 : -1))
        abort();
    if (rc != 0)
        for (unsigned char b : bin)
            if (b != 0xa5)
                abort();
    if (bin.back() != 0xa5)
        abort();

    fwcert_black_list_imp list(8);
    int added = list.AddFromString(fwString(hex));
    if (added != (good && length > 0 ? 0 : -1))
        abort();
    const fwCRLTable *table = list.GetTable();
    size_t entries = table ? table->size() : 0;
    if (entries != (added == 0 ? 1u : 0u))
        abort();
    return 0;
}
