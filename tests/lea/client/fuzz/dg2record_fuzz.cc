// Decodes arbitrary bytes as a record datagram. The first byte, when
// present, gives the number of attribute names the session knows (so that
// the permutation is built); the rest is the record's body, decoded with
// and without a local filter.
#include <string>
#include <vector>

#include "lea/client/fuzz/fuzz_client.h"
#include "lea/record/nexal_record.h"
#include "session/codec/dg.h"

static int keep_record(void *, nexalrecord *record, nexalrecord **result)
{
    *result = record;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzClient client;
    if (size > 0) {
        auto *names = static_cast<lea_dict *>(calloc(1, sizeof(lea_dict)));
        names->count = data[0];
        names->entries = static_cast<lea_dict_entry *>(calloc(data[0] + 1u, sizeof(lea_dict_entry)));
        for (int i = 0; i < names->count; ++i)
            names->entries[i].text = strdup(std::to_string(i).c_str());
        check(lea_get_dict(&client.session, names) == 0);
        ++data;
        --size;
    }
    lea_client_state *state = client.state();
    if (state->attr_count > 0)
        check(lea__reserve_perm(state));
    // An exact-size copy, so that any read past the body is caught.
    std::vector<char> body(data, data + size);
    // Once as the daemon reads records, once with a local filter installed,
    // which also builds the generic record.
    int rulebase = 0;
    for (bool filtered : {false, true}) {
        state->filter.hook = filtered ? keep_record : nullptr;
        state->filter.local_rulebase = filtered ? &rulebase : nullptr;
        _NexalDatagram dg;
        dg_create(&dg, nullptr, NEXAL_LEA_RECORD, body.data(), static_cast<int>(body.size()));
        if (lea_dg2record(&dg, &client.session) == 0) {
            check(filtered
                      ? state->generic && nexalrecord_get_field_count(state->generic) == state->record.count
                      : !state->generic);
            check_record(&client.session, &state->record, state->attr_perm);
            nexalrecord_destroy(state->generic);
            state->generic = nullptr;
        } else {
            check(!state->generic);
        }
    }
    state->filter.hook = nullptr;
    state->filter.local_rulebase = nullptr;
    return 0;
}
