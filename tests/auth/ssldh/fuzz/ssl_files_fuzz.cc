// Reads arbitrary bytes as the files of "ssl": the keys file (the own DH
// pair, the peer's password and learnt DH value) and the sessions file
// (the peer's stored TLS session). What is read must hold together: an own
// pair comes back only when its public value is the one the file gives and
// the method's params take it, and a stored session writes a buffer that
// reads back to the same bytes.
//   the keys file's text, a NUL byte, the sessions file's text
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/ssldh/internal/ssldh_internal.h"
#include "base/debug/debug.h"
#include "sic/putkey/sic_setfile.h"
#include "support/fuzz_quiet.h"
#include "support/temp_dir.h"

namespace {

constexpr const char *kPeer = "127.0.0.1";

struct Files {
    TempDir dir;
    std::string keys = dir.file("keys.C"), sessions = dir.file("sslsess.C");
    sicSSLdh *defs = sicSSLdh_Init(keys.c_str(), sessions.c_str(), nullptr, 0, nullptr);

    Files()
    {
        if (!defs)
            std::abort();
        // A file without an own record stays without one: the target reads,
        // it never makes a key.
        defs->keys->make_mine = nullptr;
    }
};

void write_file(const std::string &path, const char *bytes, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes, 1, size, f) != size)
        std::abort();
    fclose(f);
}

std::vector<unsigned char> public_of(const EVP_PKEY *pair)
{
    BIGNUM *pub = nullptr;
    std::vector<unsigned char> out;
    if (EVP_PKEY_get_bn_param(pair, OSSL_PKEY_PARAM_PUB_KEY, &pub) == 1) {
        out.resize(size_t(BN_num_bytes(pub)));
        BN_bn2bin(pub, out.data());
    }
    BN_free(pub);
    return out;
}

std::vector<unsigned char> to_buf(const hvxSSLsession *record)
{
    int len = hvxSSLsession_ToBuf(record, nullptr);
    if (len <= 0)
        std::abort();
    std::vector<unsigned char> out(static_cast<size_t>(len));
    if (hvxSSLsession_ToBuf(record, out.data()) != len)
        std::abort();
    return out;
}

void check_own_pair(sicSSLdh *defs)
{
    EVP_PKEY *pair = ssldh__own_pair(defs);
    if (!pair)
        return;
    unsigned char value[SSLDH_OWN_VALUE_MAX];
    const int len = ssldh__own_value(defs, value);
    const std::vector<unsigned char> pub = public_of(pair);
    // A value longer than the method sends is refused by the own value
    // alone; any other must be the pair's.
    if (len > 0 && (pub.size() != size_t(len) || memcmp(pub.data(), value, pub.size()) != 0)) {
        fprintf(stderr, "the own value is not the pair's\n");
        std::abort();
    }
    hvxSSL_Owned<_hvxSSLparams> params = ssldh__params(defs);
    if (!params || !hvxSSLparams_GetDh(params.get())) {
        fprintf(stderr, "a readable own pair gave no params\n");
        std::abort();
    }
    EVP_PKEY_free(pair);
}

void check_stored_session(sicSSLdh *defs)
{
    hvxSSL_Owned<hvxSSLsession> record = ssldh__stored_session(defs, kPeer);
    if (!record)
        return;
    const std::vector<unsigned char> first = to_buf(record.get());
    hvxSSLsession *again = hvxSSLsession_FromBuf(first.data(), int(first.size()), nullptr);
    if (!again || to_buf(again) != first) {
        fprintf(stderr, "a stored session does not read back\n");
        std::abort();
    }
    hvxSSLsession_Free(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    fw_seterrorfunc(quiet, nullptr);
    static Files files;
    const char *text = reinterpret_cast<const char *>(data);
    const void *nul = memchr(data, 0, size);
    const size_t keys_len = nul ? size_t(static_cast<const uint8_t *>(nul) - data) : size;
    write_file(files.keys, text, keys_len);
    write_file(files.sessions, text + keys_len + (nul ? 1 : 0), size - keys_len - (nul ? 1 : 0));
    SICSSLdh_reload(files.defs);

    const int flag = ssldh__flag(files.defs, kPeer);
    if (flag < -1 || flag > 1)
        std::abort();
    check_own_pair(files.defs);
    check_stored_session(files.defs);
    return 0;
}
