// A LEA client session without a connection: the session, connection and
// entity records are made by hand around the client's state, so that a
// test can hand the client's demultiplexer datagrams built with the codec
// and see what reaches the handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lea/client/internal/lea_client_state.h"
#include "lea/client/lea_client.h"
#include "lea/client/lea_dict.h"
#include "lea/lea_test_support.h"
#include "session/comm/nexal_comm_record.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity_record.h"
#include "session/session/nexal_session_record.h"

class ClientHarness {
public:
    ClientHarness()
    {
        entity.type = LEA_CLIENT;
        comm.entity = &entity;
        session.comm = &comm;
        session.id = 7;
        lea_client_session_creator(&session);
    }
    ~ClientHarness() { lea_client_session_deletor(&session); }
    ClientHarness(const ClientHarness &) = delete;
    ClientHarness &operator=(const ClientHarness &) = delete;

    template <typename Handler> void set_handler(int32_t tag, Handler handler)
    {
        entity.type_hooks[tag - 0x10401] = reinterpret_cast<NexalTypeHook>(handler);
    }
    lea_client_state *state() { return lea__client_state(&session); }
    int feed(_NexalDatagram *dg) { return lea_client_demultiplex_datagram(&session, dg); }

    _NexalEntity entity{};
    _NexalComm comm{};
    _NexalSession session{};
};

// A growable datagram of a LEA type, written with the codec.
class LeaDg : public WrittenDg {
public:
    explicit LeaDg(int type) { dg_set_datagram_type(get(), type); }
    template <typename... Args> LeaDg &put(const char *format, Args... args)
    {
        EXPECT_EQ(dg_printf(get(), format, args...), 0) << format;
        return *this;
    }
};

// A dictionary datagram whose entries carry values as the type asks:
// d for 1-5, 9 and 15, c for 6, a for 8 (network order), p for 10 and 11
// (network order); the others only their text.
struct DictEntrySpec {
    std::string text;
    uint32_t value = 0;
};

inline void put_dict(LeaDg &dg, int id, int type, int hash, const std::vector<DictEntrySpec> &entries)
{
    dg.put("dddd", id, type, static_cast<int>(entries.size()), hash);
    for (const DictEntrySpec &e : entries) {
        dg.put("s", e.text.c_str());
        switch (type) {
        case 1 ... 5:
        case 9:
        case 15:
            dg.put("d", static_cast<int>(e.value));
            break;
        case 6:
            dg.put("c", static_cast<int>(e.value));
            break;
        case 8:
            dg.put("a", e.value);
            break;
        case 10:
        case 11:
            dg.put("p", static_cast<int>(e.value));
            break;
        default:
            break;
        }
    }
}

inline int feed_dict(ClientHarness &client, int id, int type, int hash,
                     const std::vector<DictEntrySpec> &entries)
{
    LeaDg dg(NEXAL_LEA_DICT);
    put_dict(dg, id, type, hash, entries);
    return client.feed(dg.get());
}

// Dictionary 0 of n attribute names a0, a1 ..., each with its id as value.
inline int feed_names(ClientHarness &client, int n)
{
    std::vector<DictEntrySpec> names;
    for (int i = 0; i < n; ++i)
        names.push_back({"a" + std::to_string(i), static_cast<uint32_t>(i)});
    return feed_dict(client, 0, 9, 1, names);
}
