// Looking values up in a session's dictionaries, in both directions, and
// walking a dictionary's entries.
#include <cstdlib>
#include <cstring>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"

// The dictionary stored under an id, or null.
static const lea_dict *stored(const lea_client_state *state, int dict_id)
{
    // A slot within range is still null when its id was never sent or has been released.
    if (!state || dict_id < 0 || dict_id >= state->dict_count)
        return nullptr;
    return state->dicts[dict_id];
}

// The first 32 bits of a value, whatever its type.
static int32_t first_word(const lea_value_cell &value)
{
    // The bytes are copied, so the cell's first four bytes are read without going through a member
    // of another type.
    int32_t word;
    memcpy(&word, &value, sizeof word);
    return word;
}

// Index arithmetic is done in 64 bits, so that the negation of the most
// negative value of a type-4 look-up cannot overflow.
static const char *by_index(const lea_dict *dict, int64_t index)
{
    // An index below zero or at or past the count gives null instead of reading outside the
    // entries.
    if (index < 0 || index >= dict->count)
        return nullptr;
    return dict->entries[index].text;
}

int get_index_of_mask(uint32_t *mask)
{
    if (*mask == 0)
        return -1;
    // Example: for the mask 20 (bits 2 and 4), this gives 2 and leaves 20 >> 3 = 2. The next call
    // gives 1 and leaves 0, and the call after that gives -1.
    int position = __builtin_ctz(*mask);
    // Shifted in 64 bits: a set bit 31 shifts the mask by 32.
    *mask = static_cast<uint32_t>(static_cast<uint64_t>(*mask) >> (position + 1));
    return position;
}

// The first set bit of the mask whose entry has a text.
static const char *by_mask(const lea_dict *dict, uint32_t mask)
{
    // Starting at -1 and adding each gap plus one gives absolute bit positions: for the mask 20
    // these are 2, then 4. A bit at or past the count ends the search, and entries with an empty
    // text are passed over.
    int64_t position = -1;
    for (int gap = get_index_of_mask(&mask); gap >= 0; gap = get_index_of_mask(&mask)) {
        position += gap + 1;
        if (position >= dict->count)
            return nullptr;
        if (dict->entries[position].text[0] != '\0')
            return dict->entries[position].text;
    }
    return nullptr;
}

static const char *by_address(const lea_client_state *state, const lea_dict *dict, uint32_t address)
{
    if (address == 0)
        return nullptr;
    // When a value hash exists, its answer is final, even when it is null. The linear scan runs
    // only when there is no value hash.
    if (hv_hash *values = state->value_hashes[dict->id])
        return static_cast<const char *>(hash_lookup(values, hash_int_key(address)));
    for (int32_t i = 0; i < dict->count; ++i)
        if (dict->entries[i].value.addr == address)
            return dict->entries[i].text;
    return nullptr;
}

static const char *by_port(lea_client_state *state, const lea_dict *dict, uint16_t port)
{
    if (port == 0) {
        // The "Unknown" text sits in the session's text buffer, so the next use of that buffer
        // overwrites it.
        snprintf(state->text, sizeof state->text, "Unknown");
        return state->text;
    }
    if (hv_hash *values = state->value_hashes[dict->id])
        return static_cast<const char *>(hash_lookup(values, hash_int_key(port)));
    for (int32_t i = 0; i < dict->count; ++i)
        if (dict->entries[i].value.port == port)
            return dict->entries[i].text;
    return nullptr;
}

const char *lea_dictionary_lookup(_NexalSession *session, const lea_value_cell *value, int dict_id)
{
    // A dictionary id of -1 marks a field that has no dictionary.
    if (dict_id == -1 || !value)
        return nullptr;
    lea_client_state *state = lea__client_state(session);
    if (!state || dict_id < 0 || dict_id >= state->dict_count) {
        TD_DEBUG_LINE(0, "The requested dictionary %d wasn't sent", dict_id);
        return nullptr;
    }
    const lea_dict *dict = state->dicts[dict_id];
    if (!dict)
        return nullptr;
    int32_t v = first_word(*value);
    switch (dict->type) {
    case 1:
    case 2:
    case 3:
    case 5:
        return by_index(dict, v);
    case 4:
        // A value of -3 looks up index 3. The most negative 32-bit value negates to 2147483648 in
        // 64 bits, which is out of range and gives null.
        return by_index(dict, -static_cast<int64_t>(v));
    case 6:
        // The byte is unsigned, so only indexes 0 to 255 can be reached.
        return by_index(dict, value->byte);
    case 8:
    case 9:
        return by_address(state, dict, static_cast<uint32_t>(v));
    case 10:
    case 11:
        return by_port(state, dict, value->port);
    case 15:
        return by_mask(dict, static_cast<uint32_t>(v));
    default:
        return nullptr;
    }
}

int lea_reverse_dictionary_lookup(_NexalSession *session, int dict_id, const char *text,
                                  lea_value_cell *value)
{
    lea_client_state *state = lea__client_state(session);
    if (!state || state->dict_count == 0 || !text)
        return -1;
    if (dict_id < 0 || dict_id >= state->dict_count) {
        TD_DEBUG_LINE(0, "id:%d exceeded the number of dictionaries that were send", dict_id);
        return -1;
    }
    const lea_dict *dict = state->dicts[dict_id];
    if (!dict) {
        lea__report("The requested dictionary wasn't send");
        return -1;
    }
    const lea_dict_entry *found = nullptr;
    // With a hash flag of 1, the answer comes from the name hash alone; when that hash is absent,
    // the result is -1.
    if (dict->hash == 1) {
        if (hv_hash *names = state->name_hashes[dict_id])
            found = static_cast<const lea_dict_entry *>(hash_lookup(names, text));
    } else {
        // The scan stops at the first exact match, so when two entries have the same text, the
        // earlier one wins.
        for (int32_t i = 0; i < dict->count && !found; ++i)
            if (strcmp(dict->entries[i].text, text) == 0)
                found = &dict->entries[i];
    }
    if (!found)
        return -1;
    if (value)
        *value = found->value;
    // Success gives 1, not 0, and the value is written only when the caller passed somewhere to
    // put it.
    return 1;
}

const char *lea_attr_name(_NexalSession *session, int attr_id)
{
    // The index of an entry in dictionary 0 is the attribute id.
    const lea_dict *names = stored(lea__client_state(session), 0);
    if (!names || attr_id < 0 || attr_id >= names->count)
        return nullptr;
    return names->entries[attr_id].text;
}

uint64_t lea_attr_names_stamp(_NexalSession *session)
{
    const lea_client_state *state = lea__client_state(session);
    // The stamp is 0 whenever dictionary 0 is absent, even though names_stamp keeps the number it
    // took on release.
    return stored(state, 0) ? state->names_stamp : 0;
}

lea_dict_iter *lea_dict_iter_create(_NexalSession *session, int dict_id, int start)
{
    const lea_dict *dict = stored(lea__client_state(session), dict_id);
    // A negative start is clamped to 0. The iterator keeps the session and the id, not the
    // dictionary, so the session must outlive it.
    if (start < 0)
        start = 0;
    if (!dict || start >= dict->count)
        return nullptr;
    auto *iter = static_cast<lea_dict_iter *>(malloc(sizeof(lea_dict_iter)));
    if (!iter) {
        lea__report(" lea_dict_iter_create: malloc failed");
        return nullptr;
    }
    *iter = {start, session, dict_id};
    return iter;
}

// The dictionary is looked up again at each step, so an iterator over a
// dictionary that was replaced meanwhile walks the new one.
const lea_dict_entry *lea_dict_iter_next(lea_dict_iter *iter)
{
    if (!iter)
        return nullptr;
    const lea_dict *dict = stored(lea__client_state(iter->session), iter->dict_id);
    if (!dict || iter->position >= dict->count)
        return nullptr;
    // The entry pointer stays valid only until its dictionary is replaced or released.
    return &dict->entries[iter->position++];
}

void lea_dict_iter_destroy(lea_dict_iter *iter)
{
    // free accepts null, so destroying a null iterator does nothing.
    free(iter);
}
