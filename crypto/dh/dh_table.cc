// The built-in DH groups and the lock and state of the group table.
#include <openssl/asn1.h>
#include <openssl/bn.h>

#include <cstring>

#include "crypto/dh/internal/dh_debug.h"
#include "crypto/dh/internal/dh_table.h"
#include "crypto/util/b64.h"
#include "crypto/util/ossl_owner.h"
#include "runtime/thread/mt_mutex.h"

// The published SKIP safe primes with generator 2, as DER DH parameters.
static const char skip512_der[] =
    "MEYCQQD1Kv884bEpQBgRjXyEpwpy1obEAxnIByl6ypUM2Zafq9AKUJsCRtMIPWakXUGfnHy9iUsiGSa6q6Jew1XpKgVfAgEC";
static const char skip1024_der[] =
    "MIGHAoGBAPSI/VhOSdvNILSd5JEHNmszbDgNRR0PfIizHHxbLY7288kjwEPwpVsYjY67VYy4XTjTNP18F1dDox0YbN4zISy1"
    "Kv884bEpQBgRjXyEpwpy1obEAxnIByl6ypUM2Zafq9AKUJsCRtMIPWakXUGfnHy9iUsiGSa6q6Jew1XpL3jHAgEC";

// The library's own 512-bit group. Both ends of the fwa1 method must hold
// exactly these values, so they stay as they were first published even
// though the generator is larger than the modulus (it is reduced before
// use).
static const char rvq512_mod[] = "2A63C32E05DC1A42159FCD6D9CDDC37F3695A66D44CC08BD5BD027D71AB20B56"
                                 "841275611543064828030257D0FD29ED8D4552E399DEEEAA66328E8E77DD323D";
static const char rvq512_gen[] = "5C433DF150583D16C22BDD275EEA3135651654727B0ACDA8A4DC8909F5030906"
                                 "81362BB4B2A1000261293E8334BA328DDDBC5FD7600A7708DF89A25611C63AAE";

// The bytes of a number, which is freed: the bytes are all that is kept.
static std::vector<unsigned char> bn_bytes(BIGNUM *taken)
{
    OsslPtr<BIGNUM> bn(taken);
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(bn.get())));
    BN_bn2bin(bn.get(), bytes.data());
    return bytes;
}

static std::vector<unsigned char> hex_bytes(const char *hex)
{
    BIGNUM *bn = nullptr;
    BN_hex2bn(&bn, hex);
    return bn_bytes(bn);
}

// The prime (element 0) of a DER SEQUENCE of INTEGERs in Base64.
static std::vector<unsigned char> skip_prime(const char *b64)
{
    unsigned char der[256];
    int len = B642Bin(der, b64, static_cast<int>(strlen(b64)));
    const unsigned char *p = der;
    OsslPtr<ASN1_SEQUENCE_ANY> seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, len));
    std::vector<unsigned char> prime;
    if (seq && sk_ASN1_TYPE_num(seq.get()) == 2) {
        ASN1_TYPE *first = sk_ASN1_TYPE_value(seq.get(), 0);
        if (first->type == V_ASN1_INTEGER)
            prime = bn_bytes(ASN1_INTEGER_to_BN(first->value.integer, nullptr));
    }
    return prime;
}

static const std::vector<DhGroupRow> &builtin_rows()
{
    static const std::vector<DhGroupRow> rows = [] {
        const std::vector<unsigned char> two{2};
        return std::vector<DhGroupRow>{
            {"isakmp", 160, bn_bytes(BN_get_rfc2409_prime_768(nullptr)), two, 1},
            {"isakmp1024", 192, bn_bytes(BN_get_rfc2409_prime_1024(nullptr)), two, 2},
            {"isakmp1536", 256, bn_bytes(BN_get_rfc3526_prime_1536(nullptr)), two, 5},
            {"group14", 256, bn_bytes(BN_get_rfc3526_prime_2048(nullptr)), two, 14},
            {"skip512", 128, skip_prime(skip512_der), two, 0},
            {"skip1024", 400, skip_prime(skip1024_der), two, 0},
            {"rvq512", 128, hex_bytes(rvq512_mod), hex_bytes(rvq512_gen), 0},
        };
    }();
    return rows;
}

static bool builtin_in_force = true;
static std::vector<DhGroupRow> *loaded_rows;

// The table's lock, made once whatever the number of threads at its first
// use.
static MtMutex *table_mutex()
{
    static MtMutex *const mutex = MtMutexCreateRecursive(nullptr);
    return mutex;
}

bool dh__make_table_lock()
{
    return table_mutex() != nullptr;
}

bool dh__lock_table()
{
    MtMutex *mutex = table_mutex();
    return mutex && MtMutexLock(mutex) == 0;
}

bool dh__unlock_table()
{
    MtMutex *mutex = table_mutex();
    return mutex && MtMutexUnLock(mutex) == 0;
}

const std::vector<DhGroupRow> &dh__rows()
{
    static const std::vector<DhGroupRow> none;
    if (builtin_in_force)
        return builtin_rows();
    return loaded_rows ? *loaded_rows : none;
}

const DhGroupRow *dh__find_row(const char *name)
{
    if (!name)
        return nullptr;
    for (const DhGroupRow &row : dh__rows())
        if (row.name == name)
            return &row;
    return nullptr;
}

void dh__install_rows(std::vector<DhGroupRow> *rows)
{
    delete loaded_rows;
    loaded_rows = rows;
    builtin_in_force = false;
}

int dh__drop_loaded_rows()
{
    if (builtin_in_force)
        return -1;
    int count = loaded_rows ? static_cast<int>(loaded_rows->size()) : 0;
    delete loaded_rows;
    loaded_rows = nullptr;
    return count;
}

void dh__restore_builtin()
{
    dh__drop_loaded_rows();
    builtin_in_force = true;
}
