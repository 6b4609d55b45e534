// Group objects as the configuration holds them, and a fixture that puts
// the built-in group table and an empty precomputation list back.
#pragma once

#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <string>
#include <vector>

#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/dh_precompute.h"
#include "crypto/dh/internal/dh_table.h"
#include "crypto/pk/fwBN.h"
#include "support/hex_bytes.h"

class DhTableTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        DHPreCompute_Reconf();
        dh__restore_builtin();
        for (fwset *obj : objs_)
            fwobj_destroy(obj);
    }

    // A group object of that type and name with a modulus and generator
    // given in big-endian hex; the IKE fields only when ike_group > 0.
    fwset *group(const char *type, const char *name, const std::string &mod_hex, const std::string &gen_hex,
                 int ike_group = 0, int priv_bits = 0)
    {
        fwset *obj = fwobj_new(name);
        fwobj_put(obj, "type", type);
        BIGNUM *p = nullptr;
        BIGNUM *g = nullptr;
        BN_hex2bn(&p, mod_hex.c_str());
        BN_hex2bn(&g, gen_hex.c_str());
        fwBN2SetValue(obj, "mod", p);
        fwBN2SetValue(obj, "root", g);
        if (ike_group > 0) {
            fwobj_putint(obj, "modsize", BN_num_bits(p));
            fwobj_putint(obj, "rootsize", BN_num_bits(g));
            fwobj_putint(obj, "DH_group_number", ike_group);
            fwobj_putint(obj, "private_key_length", priv_bits);
        }
        BN_free(p);
        BN_free(g);
        objs_.push_back(obj);
        return obj;
    }

    // Loads the objects given (a null-ended copy is made).
    int load(std::vector<fwset *> objs)
    {
        objs.push_back(nullptr);
        return LoadAllDHGroups(objs.data());
    }

    std::vector<fwset *> objs_;
};

// The group's modulus as big-endian hex, empty when unknown.
inline std::string group_mod_hex(const char *name)
{
    fwDhParams params(name, 0);
    return params.OK() ? hex(params.Mod(), static_cast<size_t>(params.ModLen())) : std::string();
}
