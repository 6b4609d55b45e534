// Runs one handler of "ssl" or "sslclear" against arbitrary peer bytes that
// arrive in chunks, as a peer's writes would: the address exchange of a
// newer peer, then the TLS handshake over the connection's transport. The
// run ends; it never comes back to the channel with an error, and a failure
// records one of the channel's or the methods' codes.
//   byte 0: bit 0 the server's handler, else the client's; bit 1 the clear
//           variant; bit 2 an older peer (no address exchange); bit 3 the
//           end already knows the peer's DH value
//   then chunks: one byte n, then up to n bytes the peer writes at once
//
// The end's record of the peer is written once for each of the two kinds
// (with and without a known DH value), each in its own key file: writing a
// record sets a password, which gathers entropy and syncs the file, and
// took much of an input's time; so does making the end's own key pair,
// which is made here too. A run that changed its key file gets the
// file as it was made back before the next input, under a new inode, so
// that the key file's cache takes it again.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "auth/fwn1/fwn1_test_support.h"
#include "auth/method_fuzz_support.h"
#include "auth/ssldh/sic_ssldh.h"
#include "base/set/fwobj.h"
#include "sic/names/sic_exchange_names.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

// What identifies one content of the key file to its cache.
struct Stamp {
    ino_t ino = 0;
    off_t size = -1;
    struct timespec mtime = {};

    static Stamp of(const std::string &path)
    {
        struct stat st = {};
        Stamp s;
        if (stat(path.c_str(), &st) == 0)
            s = {st.st_ino, st.st_size, st.st_mtim};
        return s;
    }
    bool operator==(const Stamp &o) const
    {
        return ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// One end's files with its record of the peer: the password, and a DH
// value when it is to be known.
struct Files {
    TempDir dir;
    std::string keys = dir.file("keys.C");
    sicSSLdh *defs = sicSSLdh_Init(keys.c_str(), dir.file("sslsess.C").c_str(), nullptr, 0, nullptr);
    std::string made;
    Stamp stamp;

    explicit Files(bool known)
    {
        // The own key pair too, which an end makes on first use.
        if (!defs || sicSSLdh_putkey(defs, kLoopbackName, "fuzzing-words") != 0 ||
            !sic_get_my_authkey(defs->keys))
            std::abort();
        if (known) {
            fwset *record = fwobj_copy(sic_get_kobj(defs->keys, kLoopbackName));
            const unsigned char value[] = {0x5A, 0x17, 0x02, 0x99};
            if (!record)
                std::abort();
            fwobj_putbinary(record, "dhpubkey", value, sizeof value);
            if (sic_write_kobj(defs->keys, kLoopbackName, record) != 0)
                std::abort();
        }
        made = read_text_file(keys);
        stamp = Stamp::of(keys);
    }

    // The key file as it was made, for the next input.
    void restore()
    {
        if (Stamp::of(keys) == stamp)
            return;
        const std::string fresh = dir.file("keys.C.fresh");
        write_text_file(fresh, made);
        if (std::rename(fresh.c_str(), keys.c_str()) != 0)
            std::abort();
        stamp = Stamp::of(keys);
    }
};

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
    static Files unknown(false), known(true);
    Files &files = data[0] & 8 ? known : unknown;
    files.restore();

    const bool older = data[0] & 4;
    MethodRun run{handler_of(data[0] & 1, data[0] & 2, older), files.defs};
    run.peer_version = older ? 0x4FFFFFFF : AUTH_NAMES_PEER_VERSION;
    fuzz_run_method(data, size, run, channel_or_method_code);
    return 0;
}
