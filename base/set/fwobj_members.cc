// Member objects, list items, arrays of members, copies and comparison.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/set/FwAtom.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"

// A null object gives null. The lookup may be answered by the get-failure callback; only when it
// still finds nothing and create is set is a new empty-named set stored under the name.
fwset *fwobj_getobj(fwset *obj, const char *name, int create)
{
    if (!obj)
        return nullptr;
    FwAtom key(name);
    fwset *v = obj->get(key);
    if (!v && create) {
        v = fwobj_newlist();
        obj->set(key, v);
    }
    return v;
}

void fwobj_putobj(fwset *obj, const char *name, fwset *member)
{
    // Replaces the first member of that name or appends; a null member is refused by fwset::set
    // and the refusal is not reported.
    obj->set(FwAtom(name), member);
}

fwset *fwobj_igetobj(fwset *obj, int index)
{
    return obj->get(index);
}

void fwobj_remove(fwset *obj, const char *name)
{
    // Removes only the first member of the name; the member set itself is not destroyed here.
    obj->remove(FwAtom(name));
}

void fwobj_delete(fwset *obj, fwset *member)
{
    // Finds the first member holding exactly this set and removes it through the iterator; other
    // members holding it remain.
    fwset_iterator it(obj);
    while (fwset *v = it.next())
        if (v == member) {
            it.delcur();
            return;
        }
}

void fwobj_delall(fwset *obj, const char *name)
{
    FwAtom key(name);
    // fwset::remove returns 0 while it finds a member, so the loop ends once no member of the name
    // is left.
    while (obj->remove(key) == 0) {
    }
}

void fwobj_emptylist(fwset *obj)
{
    // Removes from the front until the list is empty; the member sets are not destroyed.
    while (obj->getnattr() > 0)
        obj->remove(0);
}

// Unlike fwset::get, this never consults the get-failure callback, so a callback cannot hide that
// a name is absent.
static bool has_value(fwset *obj, const FwAtom &name)
{
    fwattrlist *l = obj->getattrlist();
    for (fwattrnode *n = l ? l->head : nullptr; n; n = n->next)
        if (n->name == name && static_cast<fwset *>(n->value))
            return true;
    return false;
}

// Appends each src member whose name obj lacks, sharing the same set pointers. If src holds two
// "a" members and obj none, the first is appended and the second skipped.
void fwobj_put_missing_objs(fwset *obj, fwset *src)
{
    fwattrlist *l = src->getattrlist();
    for (fwattrnode *n = l ? l->head : nullptr; n; n = n->next)
        if (!has_value(obj, n->name))
            obj->append(n->name, n->value);
}

// Each src member overwrites the first obj member of its name, so with two "a" members in src the
// later one wins.
void fwobj_putobjs(fwset *obj, fwset *src)
{
    fwattrlist *l = src->getattrlist();
    for (fwattrnode *n = l ? l->head : nullptr; n; n = n->next)
        obj->set(n->name, n->value);
}

// Appends every src member, keeping duplicate names and sharing the same sets.
void fwobj_addobjs(fwset *obj, fwset *src)
{
    fwattrlist *l = src->getattrlist();
    for (fwattrnode *n = l ? l->head : nullptr; n; n = n->next)
        obj->append(n->name, n->value);
}

void fwobj_concatanate(fwset *obj, fwset *src)
{
    if (!src || src == obj)
        return;
    fwattrlist *l = src->getattrlist();
    // A list member is replaced only when both its member name and its own name match the incoming
    // one; otherwise it is appended.
    for (fwattrnode *n = l ? l->head : nullptr; n; n = n->next)
        obj->setobj(n->value, n->name);
}

void fwobj_copyback(fwset *obj, fwset *src)
{
    // Without this check, emptying obj would empty src before it could be copied.
    if (obj == src)
        return;
    fwobj_emptylist(obj);
    fwobj_addobjs(obj, src);
}

int fwobj_append(fwset *obj, fwset *item)
{
    obj->append(FwAtom::EMPTY_STRING_ATOM, item);
    return 1;
}

int fwobj_aappend(fwset *obj, const char *name, fwset *item)
{
    obj->append(FwAtom(name), item);
    return 1;
}

int fwobj_insert(fwset *obj, fwset *item)
{
    // Returns 0 when an item with the same own name was replaced and 1 when the item was appended.
    return obj->setobj(item, FwAtom::EMPTY_STRING_ATOM);
}

fwset *fwobj_obj(fwset *obj, const char *name)
{
    // An exact match on the item's own name; fwobj_member compares case-insensitively, and
    // fwobj_obj_all searches members of any name.
    return obj->get(FwAtom::EMPTY_STRING_ATOM, FwAtom(name));
}

fwset *fwobj_member(fwset *obj, const char *name)
{
    fwset_iterator it(obj, FwAtom::EMPTY_STRING_ATOM);
    while (fwset *v = it.next())
        if (strcasecmp(v->getname(), name) == 0)
            return v;
    return nullptr;
}

fwset *fwobj_obj_all(fwset *obj, const char *name)
{
    return obj->get(FwAtom::NULL_ATOM, FwAtom(name));
}

fwset *fwobj_ithmember(fwset *obj, int index)
{
    // Counts list items only, so index 0 is the first empty-named member; a negative index never
    // matches and gives null.
    fwset_iterator it(obj, FwAtom::EMPTY_STRING_ATOM);
    while (fwset *v = it.next())
        if (index-- == 0)
            return v;
    return nullptr;
}

int fwobj_nmember(fwset *obj)
{
    int n = 0;
    fwset_iterator it(obj, FwAtom::EMPTY_STRING_ATOM);
    while (it.next())
        ++n;
    return n;
}

const char **fwobj_names(fwset *obj)
{
    int n = fwobj_nmember(obj);
    // n + 1 zeroed slots leave a null terminator; the array is freed with free() and the names are
    // borrowed from the sets.
    auto **names = static_cast<const char **>(calloc(static_cast<size_t>(n) + 1, sizeof(char *)));
    if (!names)
        return nullptr;
    int i = 0;
    fwset_iterator it(obj, FwAtom::EMPTY_STRING_ATOM);
    while (fwset *v = it.next())
        names[i++] = v->getname();
    return names;
}

const char **fwobj_sons(fwset *obj)
{
    // Allocated with new[] so it must be freed with delete[], and it is terminated explicitly
    // because new does not zero it.
    auto **names = new const char *[static_cast<size_t>(obj->getnattr()) + 1];
    int i = 0;
    fwset_iterator it(obj);
    while (fwset *v = it.next())
        names[i++] = v->getname();
    names[i] = nullptr;
    return names;
}

fwset **fwobj_array(fwset *obj, const char *name)
{
    if (!obj)
        return nullptr;
    // Sized for every member plus a terminator, which bounds any filtered result; calloc supplies
    // the terminator.
    auto **array = static_cast<fwset **>(calloc(static_cast<size_t>(obj->getnattr()) + 1, sizeof(fwset *)));
    if (!array)
        return nullptr;
    int i = 0;
    // A null name selects members of every name.
    fwset_iterator it(obj, name ? FwAtom(name) : FwAtom::NULL_ATOM);
    while (fwset *v = it.next())
        array[i++] = v;
    return array;
}

fwset **fwobj_sorted_array(fwset *obj, const char *name, int (*cmp)(const void *, const void *))
{
    fwset **array = fwobj_array(obj, name);
    if (array && cmp)
        qsort(array, static_cast<size_t>(fwobj_array_nelem(array)), sizeof(fwset *), cmp);
    return array;
}

fwset **fwobj_chosen_array(fwset *obj, const char *name, int (*pred)(fwset *))
{
    if (!obj || !pred)
        return nullptr;
    fwset **array = fwobj_array(obj, name);
    if (!array)
        return nullptr;
    int kept = 0;
    // Compacts in place keeping order: [a, b, c] with only b chosen becomes [b, null]. The block
    // is not shrunk.
    for (int i = 0; array[i]; ++i)
        if (pred(array[i]))
            array[kept++] = array[i];
    array[kept] = nullptr;
    return array;
}

int fwobj_array_nelem(fwset **array)
{
    int n = 0;
    // A null array counts as 0.
    while (array && array[n])
        ++n;
    return n;
}

// count is the number of slots, terminator included; the slots come zeroed.
fwset **fwobj_array_alloc(int count)
{
    if (count <= 0)
        return nullptr;
    return static_cast<fwset **>(calloc(static_cast<size_t>(count), sizeof(fwset *)));
}

fwset **fwobj_array_realloc(fwset **array, int count)
{
    if (!array)
        return fwobj_array_alloc(count);
    // A count of 0 or less frees the array and returns null.
    if (count <= 0) {
        free(array);
        return nullptr;
    }
    int n = fwobj_array_nelem(array);
    auto **bigger = static_cast<fwset **>(realloc(array, static_cast<size_t>(count) * sizeof(fwset *)));
    // On failure the old array is still allocated and still the caller's to free.
    if (!bigger)
        return nullptr;
    for (int i = n; i < count; ++i)
        bigger[i] = nullptr;
    // When shrinking keeps at most n + 1 slots, the last slot is cleared so the array stays
    // terminated: 5 items cut to 3 slots leaves 2 items.
    if (count <= n + 1)
        bigger[count - 1] = nullptr;
    return bigger;
}

fwset **fwobj_array_dup(fwset **array)
{
    int n = fwobj_array_nelem(array);
    // An empty or null array gives null rather than an empty array. The copy is shallow and
    // includes the terminator.
    if (n == 0)
        return nullptr;
    auto **copy = static_cast<fwset **>(malloc((static_cast<size_t>(n) + 1) * sizeof(fwset *)));
    if (copy)
        memcpy(copy, array, (static_cast<size_t>(n) + 1) * sizeof(fwset *));
    return copy;
}

fwset **fwobj_array_concat(fwset **a, fwset **b)
{
    int na = fwobj_array_nelem(a), nb = fwobj_array_nelem(b);
    // Gives null when either array is empty, not just the other array.
    if (na == 0 || nb == 0)
        return nullptr;
    auto **both = static_cast<fwset **>(malloc((static_cast<size_t>(na) + nb + 1) * sizeof(fwset *)));
    if (!both)
        return nullptr;
    memcpy(both, a, static_cast<size_t>(na) * sizeof(fwset *));
    // Copies b's terminator too, ending the result.
    memcpy(both + na, b, (static_cast<size_t>(nb) + 1) * sizeof(fwset *));
    return both;
}

void fwobj_array_free(fwset **array)
{
    // Frees only the pointer block, never the sets it lists.
    free(array);
}

fwset *fwobj_item_put(fwset *obj, const char *name, int kind, const void *value)
{
    // The UINT and INT kinds carry the number inside the pointer argument; the result is obj on
    // success and null on a refused value or an unknown kind.
    switch (kind) {
    case FWOBJ_KIND_UINT:
        return fwobj_putuint(obj, name, reinterpret_cast<uintptr_t>(value));
    case FWOBJ_KIND_OBJ:
        if (!value)
            return nullptr;
        // Stores a copy made by fwsetcopy with -1, the same call fwobj_rcopy makes, so the caller
        // keeps its own object.
        fwobj_putobj(obj, name, fwsetcopy(static_cast<fwset *>(const_cast<void *>(value)), -1));
        return obj;
    case FWOBJ_KIND_TEXT:
        if (!value)
            return nullptr;
        fwobj_put(obj, name, static_cast<const char *>(value));
        return obj;
    case FWOBJ_KIND_INT:
        return fwobj_putint(obj, name, static_cast<int>(reinterpret_cast<intptr_t>(value)));
    default:
        return nullptr;
    }
}

// Each value is taken from the argument list by its kind, so that an int
// passed for "%d" is read as an int.
static fwset *add_items(fwset *obj, va_list ap)
{
    // The list ends at a null name; a failing item stops processing, and the items already added
    // stay in obj.
    while (const char *name = va_arg(ap, const char *)) {
        int kind = va_arg(ap, int);
        const void *value;
        if (kind == FWOBJ_KIND_INT)
            value = reinterpret_cast<const void *>(static_cast<intptr_t>(va_arg(ap, int)));
        else
            value = va_arg(ap, const void *);
        if (!fwobj_item_put(obj, name, kind, value))
            return nullptr;
    }
    return obj;
}

fwset *fwobj_addattr(fwset *obj, ...)
{
    va_list ap;
    va_start(ap, obj);
    fwset *result = add_items(obj, ap);
    va_end(ap);
    return result;
}

fwset *fwobj_gen(const char *name, ...)
{
    fwset *obj = fwobj_new(name);
    va_list ap;
    va_start(ap, name);
    fwset *result = add_items(obj, ap);
    va_end(ap);
    // A partly built object is released, so the caller gets either a complete object or null.
    if (!result)
        fwset_destroy(obj);
    return result;
}

fwset *fwobj_copy(fwset *obj)
{
    // These three differ only in the arguments passed to fwsetcopy.
    return fwsetcopy(obj, 0);
}

fwset *fwobj_rcopy(fwset *obj)
{
    return fwsetcopy(obj, -1);
}

fwset *fwobj_scoped_copy(fwset *obj)
{
    return fwsetcopy(obj, -1, FwAtom::NULL_ATOM, 1);
}

fwset *fwobj_dupobj(fwset *obj)
{
    // The duplicate gets the same name and shares the source's member sets through fwobj_addobjs;
    // the members themselves are not copied. A null object gives an empty, empty-named set.
    fwset *dup = fwobj_new(obj ? obj->getname() : "");
    if (obj)
        fwobj_copyback(dup, obj);
    return dup;
}

// Both texts come from the per-thread buffer, so the first is copied (and
// wiped afterwards, as it may hold secure values).
int fwobj_isequal(fwset *a, fwset *b)
{
    const char *ta = sio_swrite(nullptr, 0, a);
    if (!ta)
        return 0;
    size_t len = strlen(ta);
    auto *first = static_cast<char *>(malloc(len + 1));
    if (!first)
        return 0;
    memcpy(first, ta, len + 1);
    const char *tb = sio_swrite(nullptr, 0, b);
    // A serialisation failure on either side reads as not equal.
    int equal = tb && strcmp(first, tb) == 0;
    explicit_bzero(first, len);
    free(first);
    return equal;
}
