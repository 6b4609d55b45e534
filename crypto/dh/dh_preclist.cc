// The process-wide list of registered precomputations, by group name.
#include <string>
#include <vector>

#include "crypto/dh/dh_precompute.h"
#include "crypto/dh/internal/dh_debug.h"
#include "crypto/dh/internal/dh_table.h"
#include "runtime/thread/mt_mutex.h"

namespace {

struct Element {
    hvDHPreCompute *pc; // one reference held by the list
    std::string group;
};

// The list and its lock; the lock also guards every precomputation's count.
// The lock is made with the list, which pc_list makes once whatever the
// number of threads at its first use.
struct DHPreCList {
    std::vector<Element> elements;
    MtMutex *mutex = nullptr;

    DHPreCList()
    {
        static const char who[] = "DHPreCList::CreateMutex";
        mutex = MtMutexCreateRecursive(nullptr);
        if (mutex)
            DH_DEBUG("%s: mutex was created successfully.", who);
        else
            DH_DEBUG("%s: Failed to create Mutex", who);
    }

    // At exit: the references are dropped without lines, as the debug
    // facility may be gone already.
    ~DHPreCList()
    {
        for (Element &element : elements)
            delete element.pc;
        if (mutex)
            MtMutexDestroy(mutex);
    }
    DHPreCList(const DHPreCList &) = delete;
    DHPreCList &operator=(const DHPreCList &) = delete;

    bool Lock() { return mutex && MtMutexLock(mutex) == 0; }
    void Unlock() { MtMutexUnLock(mutex); }

    // The element of a group; call under the lock.
    Element *Find(const char *group)
    {
        for (Element &element : elements)
            if (element.group == group)
                return &element;
        return nullptr;
    }

    void Destroy()
    {
        if (!Lock())
            return;
        std::vector<Element> dropped;
        dropped.swap(elements);
        Unlock();
        for (Element &element : dropped)
            hvFreePC(element.pc);
        DH_DEBUG("%s: All groups of DH pre computation were deleted.", "DHPreCList::Destroy");
    }
};

} // namespace

static DHPreCList &pc_list()
{
    static DHPreCList list;
    return list;
}

void hvSavePC(hvDHPreCompute *pc)
{
    if (!pc)
        return;
    DHPreCList &list = pc_list();
    if (!list.Lock()) {
        DH_ERROR("%s: Can't lock mutex, operation failed", "hvSavePC");
        return;
    }
    ++pc->refs;
    list.Unlock();
}

void hvFreePC(hvDHPreCompute *pc)
{
    if (!pc)
        return;
    DHPreCList &list = pc_list();
    if (!list.Lock()) {
        DH_ERROR("%s: Can't lock mutex, operation failed", "hvFreePC");
        return;
    }
    bool last = --pc->refs <= 0;
    list.Unlock();
    if (last)
        delete pc;
}

hvDHPreCompute *DHPreC_ByGroup(const char *group)
{
    if (!group || !*group)
        return nullptr;
    DHPreCList &list = pc_list();
    if (!list.Lock())
        return nullptr;
    Element *element = list.Find(group);
    hvDHPreCompute *pc = element ? element->pc : nullptr;
    hvSavePC(pc);
    list.Unlock();
    return pc;
}

// The precomputation of a table group, or null.
static hvDHPreCompute *new_precompute(const char *group)
{
    static const char who[] = "DHPreCompute_AddGroup";
    if (!dh__make_table_lock() || !dh__lock_table())
        return nullptr;
    const DhGroupRow *row = dh__find_row(group);
    hvDHPreCompute *pc = nullptr;
    if (row)
        pc = new hvDHPreCompute(row->mod.data(), static_cast<int>(row->mod.size()), row->gen.data(),
                                static_cast<int>(row->gen.size()), row->priv_bits);
    dh__unlock_table();
    if (!row) {
        DH_DEBUG("%s: Cannot pre compute or this group. Unknown group: %s", who, group);
        return nullptr;
    }
    if (!pc->OK()) {
        DH_DEBUG("%s: Cannot create new hvDHPreCompute", who);
        delete pc;
        return nullptr;
    }
    return pc;
}

int DHPreCompute_AddGroup(const char *group)
{
    static const char who[] = "DHPreCompute_AddGroup";
    if (!group || !*group) {
        DH_DEBUG("%s: Got no group", who);
        return -1;
    }
    hvDHPreCompute *existing = DHPreC_ByGroup(group);
    if (existing) {
        hvFreePC(existing);
        return 0;
    }
    // The table is built outside the list's lock: the two locks are never
    // held together.
    hvDHPreCompute *pc = new_precompute(group);
    if (!pc)
        return -1;
    DHPreCList &list = pc_list();
    if (!list.Lock()) {
        DH_DEBUG("%s: Can't lock mutex, operation failed", "DHPreCList::AddDHPreC");
        delete pc;
        return -1;
    }
    // Another thread may have registered the group meanwhile.
    if (!list.Find(group)) {
        hvSavePC(pc);
        list.elements.push_back({pc, group});
        DH_DEBUG("%s: DH Pre computation was added for group - %s", "DHPreCList::AddDHPreC", group);
    }
    list.Unlock();
    // The creator's reference.
    hvFreePC(pc);
    return 0;
}

void DHPreCompute_Reconf()
{
    pc_list().Destroy();
}
