// The secret members of put-key files, and holding their values as secure
// texts.
#include <unordered_set>
#include <vector>

#include "base/set/FwAtom.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "sic/putkey/internal/putkey_internal.h"

const char *const sic_putkey__secret_names[] = {"value", "password", "key", nullptr};

void sic_putkey__mark_secrets(fwset *set)
{
    // Without recursion, so that deeply nested sets from a file cannot
    // exhaust the stack; a set linked twice (or into itself) is done once.
    std::unordered_set<fwset *> seen{set};
    std::vector<fwset *> pending{set};
    while (!pending.empty()) {
        fwset *obj = pending.back();
        pending.pop_back();
        fwset_iterator members(obj);
        while (fwset *member = members.next()) {
            if (member->getnattr() > 0 && seen.insert(member).second)
                pending.push_back(member);
        }
        if (obj == set)
            continue;
        for (const char *const *name = sic_putkey__secret_names; *name; ++name) {
            fwset *value = obj->get(FwAtom(*name));
            if (value && value->getnattr() == 0)
                fwobj_mark_secure(obj, *name);
        }
    }
}
