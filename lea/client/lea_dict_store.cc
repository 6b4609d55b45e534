// Keeping a session's dictionaries: storing one by its id with its look-up
// hashes, replacing one of the same id, and releasing them all.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"

void lea_dict_destroy(lea_dict *dict)
{
    if (!dict)
        return;
    for (int32_t i = 0; dict->entries && i < dict->count; ++i)
        free(dict->entries[i].text);
    free(dict->entries);
    free(dict);
}

// Every change of dictionary 0 takes a stamp no session of the process has
// had: sessions of several threads store dictionaries at once.
static uint64_t next_names_stamp()
{
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The hashes hold keys and values that belong to the dictionary, so they
// are destroyed without element destructors.
static void release_slot(lea_client_state *state, int32_t id)
{
    if (id == 0)
        state->names_stamp = next_names_stamp();
    hash_destroy(state->value_hashes[id]);
    hash_destroy(state->name_hashes[id]);
    lea_dict_destroy(state->dicts[id]);
    state->value_hashes[id] = nullptr;
    state->name_hashes[id] = nullptr;
    state->dicts[id] = nullptr;
}

// Grows one array to n slots, the new ones empty.
template <typename T> static bool grow(T **array, int32_t old_count, int32_t n)
{
    auto *grown = static_cast<T *>(realloc(*array, sizeof(T) * static_cast<size_t>(n)));
    if (!grown)
        return false;
    memset(grown + old_count, 0, sizeof(T) * static_cast<size_t>(n - old_count));
    *array = grown;
    return true;
}

static bool make_room(lea_client_state *state, int32_t id)
{
    if (id < state->dict_count)
        return true;
    int32_t n = id + 1;
    // Each array that grew keeps its new size even when a later one fails;
    // the count moves only when all three hold n slots.
    if (!grow(&state->dicts, state->dict_count, n) || !grow(&state->value_hashes, state->dict_count, n) ||
        !grow(&state->name_hashes, state->dict_count, n))
        return false;
    state->dict_count = n;
    return true;
}

// The value a dictionary of this type is searched by, or false when its
// type is not searched through a value hash.
static bool value_key(const lea_dict *dict, const lea_dict_entry &entry, uint32_t *key)
{
    switch (dict->type) {
    case 8:
    case 9:
        *key = entry.value.addr;
        return true;
    case 10:
    case 11:
        *key = entry.value.port;
        return true;
    default:
        return false;
    }
}

// Both hashes hold the entries of dictionaries of types 8 to 11 only; those
// of other types stay empty.
static bool build_hashes(lea_client_state *state, const lea_dict *dict)
{
    int size = dict->count > 0 ? dict->count : 1;
    hv_hash *values = _hash_create(size, nullptr, nullptr, 0, __FILE__, __LINE__);
    hv_hash *names = _hash_create(size, hash_strvalue, hash_strcmp, 0, __FILE__, __LINE__);
    bool built = values && names;
    for (int32_t i = 0; built && i < dict->count; ++i) {
        lea_dict_entry &entry = dict->entries[i];
        uint32_t key = 0;
        if (!value_key(dict, entry, &key))
            break;
        built = hash_insert(values, hash_int_key(key), entry.text) != 0 &&
                hash_insert(names, entry.text, &entry) != 0;
    }
    if (!built) {
        hash_destroy(values);
        hash_destroy(names);
        return false;
    }
    state->value_hashes[dict->id] = values;
    state->name_hashes[dict->id] = names;
    return true;
}

int lea_get_dict(_NexalSession *session, lea_dict *dict)
{
    lea_client_state *state = lea__client_state(session);
    // A negative id is the server's "no dictionary": nothing is kept.
    if (!state || !dict || dict->id < 0 || dict->id > LEA_MAX_DICT_ID) {
        lea_dict_destroy(dict);
        return -1;
    }
    if (!make_room(state, dict->id)) {
        lea__report("lea_get_dict: realloc failed");
        lea_dict_destroy(dict);
        return -1;
    }
    release_slot(state, dict->id);
    if (dict->hash == 1 && !build_hashes(state, dict))
        lea__report("lea_hash_create: out of memory");
    state->dicts[dict->id] = dict;
    if (dict->id == 0)
        state->names_stamp = next_names_stamp();
    // The permutation is sized by the attribute count, so it follows
    // dictionary 0 only once that dictionary is kept.
    if (dict->id == 0 && dict->count > state->attr_count)
        state->attr_count = dict->count;
    return 0;
}

void lea_free_dict_and_hash(_NexalSession *session)
{
    lea_client_state *state = lea__client_state(session);
    if (!state)
        return;
    for (int32_t id = 0; id < state->dict_count; ++id)
        release_slot(state, id);
    free(state->dicts);
    free(state->value_hashes);
    free(state->name_hashes);
    state->dicts = nullptr;
    state->value_hashes = nullptr;
    state->name_hashes = nullptr;
    state->dict_count = 0;
    if (state->logdesc) {
        free(state->logdesc->file_name);
        free(state->logdesc);
        state->logdesc = nullptr;
    }
}
