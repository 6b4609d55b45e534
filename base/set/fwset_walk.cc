/*
 * Visits the sets that have attributes and are reachable through attribute values, each once and
 * excluding the starting set, using a stack of pending sets and a seen-set that also stops cycles.
 */
#include "base/set/fwset_walk.h"

#include <unordered_set>
#include <vector>

#include "base/set/fwset.h"

void fwset__walk_nested(fwset *set, const std::function<void(fwset *)> &visit)
{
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
        if (obj != set)
            visit(obj);
    }
}
