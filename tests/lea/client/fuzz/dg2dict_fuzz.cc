// Decodes arbitrary bytes as a dictionary datagram, stores what comes out
// and looks values up in it both ways and through every field type.
#include <string>
#include <vector>

#include "lea/client/fuzz/fuzz_client.h"
#include "session/codec/dg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzClient client;
    std::vector<char> body(data, data + size);
    _NexalDatagram dg;
    dg_create(&dg, nullptr, NEXAL_LEA_DICT, body.data(), static_cast<int>(body.size()));
    lea_dict *dict = nullptr;
    int decoded = lea__dg2dict(&dg, &dict);
    // Success and a non-null dictionary must go together; a failure must leave dict null.
    check((decoded == 0) == (dict != nullptr));
    if (!dict)
        return 0;
    // Any dictionary that decodes must keep its count and id within the limits.
    check(dict->count >= 0 && dict->count <= LEA_MAX_DICT_ENTRIES && dict->id <= LEA_MAX_DICT_ID);
    int id = dict->id;
    std::vector<std::string> texts;
    // Up to eight entry texts are copied now, and only these copies are read once the dictionary
    // has been passed to the session.
    for (int32_t i = 0; i < dict->count && i < 8; ++i)
        texts.push_back(dict->entries[i].text);
    // A dictionary the session refuses ends the run.
    if (lea_get_dict(&client.session, dict) != 0)
        return 0;
    for (const std::string &text : texts) {
        lea_value_cell value{};
        lea_reverse_dictionary_lookup(&client.session, id, text.c_str(), &value);
        lea_dictionary_lookup(&client.session, &value, id);
    }
    // Values taken from the input itself, through every field type.
    for (size_t at = 0; at + 16 <= size && at < 256; at += 16) {
        lea_record_field field{};
        memcpy(field.value.bytes, data + at, 16);
        field.dict_id = id;
        // Attribute ids 0 to 3 are taken from the chunk's first byte.
        field.attr_id = data[at] % 4;
        for (int type = 1; type <= 25; ++type) {
            if (type == 14 || (type >= 18 && type <= 24))
                continue; // pointer values
            field.value_type = type;
            const char *text = lea_resolve_field(&client.session, field);
            // Any resolved text must fit in the text buffer with its terminating NUL.
            check(!text || strlen(text) < LEA_TEXT_BUFFER_SIZE);
        }
    }
    // Every entry the iterator returns must carry a text.
    if (lea_dict_iter *iter = lea_dict_iter_create(&client.session, id, 0)) {
        while (const lea_dict_entry *entry = lea_dict_iter_next(iter))
            check(entry->text != nullptr);
        lea_dict_iter_destroy(iter);
    }
    return 0;
}
