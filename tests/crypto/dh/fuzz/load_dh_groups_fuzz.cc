// Loads the DH group table from arbitrary sets in the compact binary form,
// as the configuration's group objects arrive: each member of the decoded
// set is one group object.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "crypto/crypto_fuzz_test_support.h"
#include "crypto/dh/dh_groups.h"
#include "crypto/dh/internal/dh_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fwset *set = fuzz_input_set(data, size);
    if (!set)
        return 0;
    std::vector<fwset *> objs;
    for (int i = 0; i < set->getnattr(); ++i)
        objs.push_back(set->get(i));
    objs.push_back(nullptr);
    if (LoadAllDHGroups(objs.data()) == 0) {
        for (fwset *obj : objs)
            if (obj) {
                fwDhParams params(fwobj_name(obj), 0);
                params.Herror();
                FindIKEDHGroupByModSize(params.ModLen());
            }
        FindIKEDHGroupByGrpNum(7);
    }
    dh__restore_builtin();
    fwset_destroy(set);
    return 0;
}
