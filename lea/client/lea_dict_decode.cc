// Decoding a dictionary datagram: d id, d type, d entry count, d hash flag,
// then per entry an s text and the value its type carries.
#include <cstdlib>
#include <cstring>

#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "session/codec/dg.h"

// Reads the value an entry of a dictionary of this type carries.
static int read_entry_value(_NexalDatagram *dg, int32_t type, lea_value_cell *value)
{
    switch (type) {
    case 1 ... 5:
    case 9:
    case 15:
        return dg_scanf(dg, "+d", &value->i32);
    case 6: {
        char c = 0;
        int rc = dg_scanf(dg, "+c", &c);
        value->byte = static_cast<uint8_t>(c);
        return rc;
    }
    case 8:
        return dg_scanf(dg, "+a", &value->addr);
    case 10:
    case 11:
        return dg_scanf(dg, "+p", &value->port);
    default:
        return 0;
    }
}

static int malformed(lea_dict *dict, const char *line)
{
    lea__report(line);
    lea_dict_destroy(dict);
    return -1;
}

int lea__dg2dict(_NexalDatagram *dg, lea_dict **out)
{
    *out = nullptr;
    int32_t id = 0, type = 0, count = 0, hash = 0;
    if (dg_scanf(dg, "dddd", &id, &type, &count, &hash) != 0)
        return malformed(nullptr, "lea_dg2dict: couldn't read the dictionary header");
    // Each entry takes at least the four bytes of its text's length, so a
    // count beyond that is false before anything is allocated for it.
    if (id > LEA_MAX_DICT_ID || count < 0 || count > LEA_MAX_DICT_ENTRIES || count > dg_get_remaining(dg) / 4)
        return malformed(nullptr, "lea_dg2dict: dictionary id or entry count out of bounds");
    auto *dict = static_cast<lea_dict *>(calloc(1, sizeof(lea_dict)));
    if (dict && count > 0)
        dict->entries =
            static_cast<lea_dict_entry *>(calloc(static_cast<size_t>(count), sizeof(lea_dict_entry)));
    if (!dict || (count > 0 && !dict->entries)) {
        lea__report("lea_dg2dict: out of memory, malloc failed");
        lea_dict_destroy(dict);
        return -2;
    }
    dict->id = id;
    dict->type = type;
    dict->count = count;
    dict->hash = hash;
    for (int32_t i = 0; i < count; ++i) {
        lea_dict_entry &entry = dict->entries[i];
        char *text = nullptr;
        if (dg_scanf(dg, "+s", &text) != 0 || !text)
            return malformed(dict, "lea_dg2dict: couldn't read a string entry in dictionary");
        entry.text = strdup(text);
        if (!entry.text) {
            lea__report("lea_dg2dict: out of memory, malloc failed");
            lea_dict_destroy(dict);
            return -2;
        }
        if (read_entry_value(dg, type, &entry.value) != 0)
            return malformed(dict, "lea_dg2dict: couldn't read a value entry in dictionary");
    }
    *out = dict;
    return 0;
}

lea_dict *lea_dg2dict(_NexalDatagram *dg, _NexalSession *)
{
    lea_dict *dict = nullptr;
    lea__dg2dict(dg, &dict);
    return dict;
}
