// Feeds a sequence of datagrams to the client's demultiplexer, with every
// handler installed. Each datagram in the input is a 16-bit big-endian type
// (taken into the range 0x400 to 0x5ff), a 16-bit big-endian body length
// and the body. The handlers check each record as the application would
// read it, and the sequence goes on whatever the results, as if every
// session survived.
#include <algorithm>
#include <vector>

#include "lea/client/fuzz/fuzz_client.h"
#include "session/codec/dg.h"

static int on_record(_NexalSession *session, lea_record_type *record, int32_t *perm)
{
    check_record(session, record, perm);
    return 0;
}

static int on_dict(_NexalSession *session, int id, int, int)
{
    lea_value_cell value{};
    lea_reverse_dictionary_lookup(session, id, "a", &value);
    return 0;
}

static int on_session(_NexalSession *session)
{
    char name[32];
    int id = 0;
    lea_get_current_filename_and_fileid(session, name, sizeof name, &id);
    return 0;
}

static int on_filter(_NexalSession *, int, int, int)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzClient client;
    NexalTypeHook *hooks = client.entity.type_hooks;
    hooks[LEA_RECORD_HANDLER - 0x10401] = reinterpret_cast<NexalTypeHook>(on_record);
    hooks[LEA_DICT_HANDLER - 0x10401] = reinterpret_cast<NexalTypeHook>(on_dict);
    for (int32_t tag : {LEA_EOF_HANDLER, LEA_SWITCH_HANDLER, LEA_SUSPEND_HANDLER, LEA_RESUME_HANDLER})
        hooks[tag - 0x10401] = reinterpret_cast<NexalTypeHook>(on_session);
    hooks[LEA_FILTER_ACK_HANDLER - 0x10401] = reinterpret_cast<NexalTypeHook>(on_filter);
    size_t at = 0;
    while (size - at >= 4) {
        int type = 0x400 + ((data[at] << 8 | data[at + 1]) & 0x1ff);
        size_t length = static_cast<size_t>(data[at + 2] << 8 | data[at + 3]);
        at += 4;
        length = std::min(length, size - at);
        std::vector<char> body(data + at, data + at + length);
        at += length;
        _NexalDatagram dg;
        dg_create(&dg, nullptr, type, body.data(), static_cast<int>(body.size()));
        int rc = lea_client_demultiplex_datagram(&client.session, &dg);
        check(rc >= -2 && rc <= 1);
        check(!client.state()->generic && !client.state()->attr_perm);
    }
    return 0;
}
