// One side of the "ssl" and "sslclear" method tests: its definitions over
// a keys file (and a sessions file) in the test's directory, and what the
// tests read back from them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/ssldh/internal/ssldh_internal.h"
#include "auth/ssldh/sic_ssldh.h"
#include "base/set/fwobj.h"
#include "crypto/dh/dhkey.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/pk/fwPKobj.h"
#include "support/temp_dir.h"

// Both ends send 127.0.0.1 in the address exchange, so each finds the
// other's record under that name.
inline constexpr const char *kPeer = "127.0.0.1";

// One side's definitions in files of the test's directory.
struct Side {
    sicSSLdh *defs = nullptr;
    std::string keys, sessions;

    Side(const TempDir &dir, const std::string &name, bool keep_sessions)
        : keys(dir.file(name + "_keys.C")), sessions(dir.file(name + "_sslsess.C"))
    {
        defs = sicSSLdh_Init(keys.c_str(), keep_sessions ? sessions.c_str() : nullptr, nullptr, 0, nullptr);
    }
    ~Side() { sicSSLdh_Free(defs); }

    std::vector<unsigned char> learnt() const
    {
        fwset *record = sic_get_kobj(defs->keys, kPeer);
        int len = record ? fwobj_getbinarylen(record, "dhpubkey") : 0;
        std::vector<unsigned char> v(size_t(len > 0 ? len : 0));
        int n = len > 0 ? fwobj_getbinary(record, "dhpubkey", v.data(), len) : 0;
        v.resize(size_t(n > 0 ? n : 0));
        return v;
    }
    std::vector<unsigned char> own_value() const
    {
        std::vector<unsigned char> v(SSLDH_OWN_VALUE_MAX);
        int n = ssldh__own_value(defs, v.data());
        v.resize(size_t(n > 0 ? n : 0));
        return v;
    }
    // A new own key on the group, as a changed long-term key.
    void new_own_key(const char *group) const
    {
        fwPKobjPtr<hvDhKey> key(DhKey_create(group, 0));
        fwset *mine = fwobj_newlist();
        fwobj_putobj(mine, "", DhKey_toset(key.get()));
        fwobj_put(mine, "hash", DhKey_gethash(key.get()));
        ASSERT_EQ(sic_write_kobj(defs->keys, SIC_MY_RECORD, mine), 0);
    }
};

inline bool is_method_error(int code)
{
    return (code >= 101 && code <= 149) || (code >= 300 && code <= 329);
}
