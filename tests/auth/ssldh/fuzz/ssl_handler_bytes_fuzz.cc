// Runs one handler of "ssl" or "sslclear" against arbitrary peer bytes that
// arrive in chunks, as a peer's writes would: the address exchange of a
// newer peer, then the TLS handshake over the connection's transport. The
// run ends; it never comes back to the channel with an error, and a failure
// records one of the channel's or the methods' codes.
//   byte 0: bit 0 the server's handler, else the client's; bit 1 the clear
//           variant; bit 2 an older peer (no address exchange); bit 3 the
//           end already knows the peer's DH value
//   then chunks: one byte n, then up to n bytes the peer writes at once
#include <arpa/inet.h>

#include <cstdlib>

#include "auth/fwn1/fwn1_test_support.h"
#include "auth/method_fuzz_support.h"
#include "auth/ssldh/sic_ssldh.h"
#include "base/set/fwobj.h"
#include "sic/names/sic_exchange_names.h"
#include "support/temp_dir.h"

namespace {

struct Files {
    TempDir dir;
    sicSSLdh *defs =
        sicSSLdh_Init(dir.file("keys.C").c_str(), dir.file("sslsess.C").c_str(), nullptr, 0, nullptr);
};

// The end's record of the peer: the password, and a DH value when it is to
// be known.
void set_record(sicSSLdh *defs, bool known)
{
    if (!defs || sicSSLdh_putkey(defs, kLoopbackName, "fuzzing-words") != 0)
        std::abort();
    if (!known)
        return;
    fwset *record = fwobj_copy(sic_get_kobj(defs->keys, kLoopbackName));
    const unsigned char value[] = {0x5A, 0x17, 0x02, 0x99};
    if (!record)
        std::abort();
    fwobj_putbinary(record, "dhpubkey", value, sizeof value);
    if (sic_write_kobj(defs->keys, kLoopbackName, record) != 0)
        std::abort();
}

FwConnHandler handler_of(bool server, bool clear, bool older)
{
    if (older) {
        if (clear)
            return server ? as_older_peer<auth_SSLdhclear_srv_handler>
                          : as_older_peer<auth_SSLdhclear_clnt_handler>;
        return server ? as_older_peer<auth_SSLdh_srv_handler> : as_older_peer<auth_SSLdh_clnt_handler>;
    }
    if (clear)
        return server ? auth_SSLdhclear_srv_handler : auth_SSLdhclear_clnt_handler;
    return server ? auth_SSLdh_srv_handler : auth_SSLdh_clnt_handler;
}

bool channel_or_method_code(int error)
{
    return (error >= 101 && error <= 149) || (error >= 300 && error <= 329);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_method_input(size))
        return 0;
    sic_set_my_name(htonl(INADDR_LOOPBACK));
    static Files files;
    set_record(files.defs, data[0] & 8);

    const bool older = data[0] & 4;
    MethodRun run{handler_of(data[0] & 1, data[0] & 2, older), files.defs};
    run.peer_version = older ? 0x4FFFFFFF : AUTH_NAMES_PEER_VERSION;
    fuzz_run_method(data, size, run, channel_or_method_code);
    return 0;
}
