/*
 * Walks a set's attribute list with three node pointers: prev_ is the node just before cur_ in the
 * list, cur_ is the last node reached, and next_ is where the walk resumes. Keeping the real
 * predecessor lets delcur unlink cur_, and lets the modifying iterator insert around it, without
 * searching the list. The filters only decide which nodes next returns. set caches the list, so an
 * iterator on a set without attributes sees nothing until it is set again. The modifying iterator
 * also keeps the set, so that its inserts can create that list through append.
 */
#include "base/set/fwset.h"

fwset_iterator::fwset_iterator()
    : next_(nullptr), list_(nullptr), cur_(nullptr), prev_(nullptr), name_filter_(FwAtom::NULL_ATOM),
      value_filter_(FwAtom::NULL_ATOM)
{}

fwset_iterator::fwset_iterator(fwset *s) : fwset_iterator()
{
    set(s);
}

fwset_iterator::fwset_iterator(fwset *s, const FwAtom &name) : fwset_iterator()
{
    set(s, name);
}

fwset_iterator::fwset_iterator(fwset *s, const FwAtom &name, const FwAtom &value) : fwset_iterator()
{
    set(s, name, value);
}

void fwset_iterator::set(fwset *s)
{
    set(s, FwAtom::NULL_ATOM, FwAtom::NULL_ATOM);
}

void fwset_iterator::set(fwset *s, const FwAtom &name)
{
    set(s, name, FwAtom::NULL_ATOM);
}

void fwset_iterator::set(fwset *s, const FwAtom &name, const FwAtom &value)
{
    list_ = s ? s->getattrlist() : nullptr;
    next_ = list_ ? list_->head : nullptr;
    cur_ = nullptr;
    prev_ = nullptr;
    name_filter_ = name;
    value_filter_ = value;
}

// A null name filter accepts any name. A value filter accepts only nodes whose value has an
// attribute of that name.
bool fwset_iterator::matches(fwattrnode *node) const
{
    if (!name_filter_.IsNull() && node->name != name_filter_)
        return false;
    if (value_filter_.IsNull())
        return true;
    fwset *v = node->value;
    return v && v->get(value_filter_);
}

// prev_ moves with every node examined, not only with matches, so it stays cur_'s predecessor. At
// the end of the list, cur_ stays on the last node.
fwset *fwset_iterator::advance()
{
    while (next_) {
        prev_ = cur_;
        cur_ = next_;
        next_ = cur_->next;
        if (matches(cur_))
            return cur_->value;
    }
    return nullptr;
}

fwset *fwset_iterator::next()
{
    return advance();
}

fwset *fwset_iterator::cur() const
{
    return cur_ ? static_cast<fwset *>(cur_->value) : nullptr;
}

FwAtom fwset_iterator::namea() const
{
    return cur_ && list_ ? cur_->name : FwAtom::NULL_ATOM;
}

const char *fwset_iterator::name() const
{
    return cur_ ? static_cast<const char *>(cur_->name) : nullptr;
}

// Returns the next matching value after the removed node, so a loop calls delcur in place of next.
// With a, b, c and the cursor on b: a links to c, and cur_ becomes c, which is tested before any
// advance.
fwset *fwset_iterator::delcur()
{
    if (!cur_ || !list_)
        return nullptr;
    fwattrnode *succ = cur_->next;
    if (prev_)
        prev_->next = succ;
    else
        list_->head = succ;
    if (list_->tail == cur_)
        list_->tail = prev_;
    list_->count--;
    delete cur_;
    cur_ = succ;
    if (!succ) {
        next_ = nullptr;
        return nullptr;
    }
    next_ = succ->next;
    if (matches(succ))
        return succ->value;
    return advance();
}

fwset_modifying_iterator::fwset_modifying_iterator() : set_(nullptr) {}

fwset_modifying_iterator::fwset_modifying_iterator(fwset *s) : set_(nullptr)
{
    set(s);
}

fwset_modifying_iterator::fwset_modifying_iterator(fwset *s, const FwAtom &name) : set_(nullptr)
{
    set(s, name);
}

fwset_modifying_iterator::fwset_modifying_iterator(fwset *s, const FwAtom &name, const FwAtom &value)
    : set_(nullptr)
{
    set(s, name, value);
}

void fwset_modifying_iterator::set(fwset *s)
{
    set(s, FwAtom::NULL_ATOM, FwAtom::NULL_ATOM);
}

void fwset_modifying_iterator::set(fwset *s, const FwAtom &name)
{
    set(s, name, FwAtom::NULL_ATOM);
}

void fwset_modifying_iterator::set(fwset *s, const FwAtom &name, const FwAtom &value)
{
    set_ = s;
    fwset_iterator::set(s, name, value);
}

int fwset_modifying_iterator::insert_after(const FwAtom &name, fwset *value)
{
    if (!set_)
        return -1;
    if (!set_->getattrlist()) {
        if (set_->append(name, value) != 0)
            return -1;
        fwset_iterator::set(set_, name_filter_, value_filter_);
        return 0;
    }
    list_ = set_->getattrlist();
    // After delcur removed the last node, cur_ is null while prev_ is not, and there is no node to
    // insert after.
    if (prev_ && !cur_)
        return -1;
    auto *node = new fwattrnode{nullptr, name, value};
    if (cur_) {
        node->next = cur_->next;
        cur_->next = node;
    } else {
        node->next = list_->head;
        list_->head = node;
    }
    if (!node->next)
        list_->tail = node;
    // The new node is reached by the next call to next if it matches.
    next_ = node;
    list_->count++;
    return 0;
}

int fwset_modifying_iterator::insert_before(const FwAtom &name, fwset *value)
{
    if (!set_)
        return -1;
    if (!set_->getattrlist()) {
        if (set_->append(name, value) != 0)
            return -1;
        list_ = set_->getattrlist();
        cur_ = list_->tail;
        prev_ = nullptr;
        next_ = nullptr;
        return 0;
    }
    list_ = set_->getattrlist();
    // Before the first next there is no cursor to insert before.
    if (list_->head && !cur_ && !prev_)
        return -1;
    auto *node = new fwattrnode{cur_, name, value};
    if (prev_)
        prev_->next = node;
    else
        list_->head = node;
    if (!cur_)
        list_->tail = node;
    // prev_ now names the new node, so cur_ keeps its real predecessor for delcur. next_ is
    // unchanged, so the new node is not visited.
    prev_ = node;
    list_->count++;
    return 0;
}

int fwset_modifying_iterator::replace(const FwAtom &name, fwset *value)
{
    if (!set_ || !cur_)
        return -1;
    if (static_cast<fwset *>(cur_->value) != value)
        cur_->value = value;
    cur_->name = name;
    return 0;
}
