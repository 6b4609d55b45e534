/*
 * Makes a new set with the source's name and attributes, copying attribute values down to a given
 * depth; below that depth, values are shared with the source by pointer. fwsetcopy_impl copies the
 * top level and hands each value to copy_value, which recurses with the depth lowered by one. In
 * scoped mode, a table maps each source set to its copy, so a set reached twice is copied once;
 * the table lives for one call only. fwsetcopy holds the set lock around the whole copy.
 */
#include "base/container/hash.h"
#include "base/set/fwset.h"

// Copies one value set at depth d. With a table, a set reached several times
// is copied once and the copies share it.
static fwset *copy_value(fwset *src, int d, hv_hash *table)
{
    if (table)
        if (auto *done = static_cast<fwset *>(hash_lookup(table, src)))
            return done;
    auto *copy = new fwset(src->getnamea(), nullptr, 0);
    if (fwattrlist *l = src->getattrlist()) {
        for (fwattrnode *n = l->head; n; n = n->next) {
            fwset *v = n->value;
            // At depth 0 the original value itself is appended. A negative depth never reaches 0,
            // so it copies all levels, e.g. -1, -2, -3 and so on.
            if (v && d != 0) {
                fwattrlist *vl = v->getattrlist();
                if (vl && vl->count > 0) {
                    v = copy_value(v, d - 1, table);
                } else {
                    fwset *leaf = table ? static_cast<fwset *>(hash_lookup(table, v)) : nullptr;
                    if (!leaf) {
                        leaf = new fwset(v->getnamea(), nullptr, 0);
                        if (table)
                            hash_insert(table, v, leaf);
                    }
                    v = leaf;
                }
            }
            copy->append(n->name, v);
        }
    }
    if (table)
        hash_insert(table, src, copy);
    return copy;
}

fwset *fwsetcopy_impl(fwset *set, int depth, const FwAtom &name, int scoped)
{
    if (!set)
        return nullptr;
    hv_hash *table = nullptr;
    if (scoped && depth != 0)
        table = _hash_create(0, hash_intvalue, hash_intcmp, 0, __FILE__, __LINE__);
    // A null name keeps the source's name.
    auto *copy = new fwset(name.IsNull() ? set->getnamea() : name, nullptr, 0);
    if (fwattrlist *l = set->getattrlist()) {
        for (fwattrnode *n = l->head; n; n = n->next) {
            fwset *v = n->value;
            if (v && depth != 0)
                v = copy_value(v, depth - 1, table);
            copy->append(n->name, v);
        }
    }
    if (table)
        hash_destroy(table);
    return copy;
}

fwset *fwsetcopy(fwset *set, int depth, const FwAtom &name, int scoped)
{
    fwset_lock();
    fwset *copy = fwsetcopy_impl(set, depth, name, scoped);
    fwset_unlock();
    return copy;
}

fwset *fwsetcopy(fwset *set, int depth, const FwAtom &name)
{
    return fwsetcopy(set, depth, name, 0);
}

fwset *fwsetcopy(fwset *set, int depth)
{
    return fwsetcopy(set, depth, FwAtom::NULL_ATOM, 0);
}
