/*
 * Keeps a registry's key tree in attribute sets. Sub-keys are list items; values are named members
 * whose leaf set's name holds the value text. find_node finds either kind by exact name, falling
 * back to the first case-insensitive match, and the add, delete and get calls are built on it.
 * Paths are split on "/" or "\" into name lists. New sub-keys are appended at the end, while new
 * values are moved ahead of every sub-key.
 */
#include "base/registry/regdb.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/set/FwAtom.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"

const char REGDB_ROOT_NAME[] = "Halvorn Repository Set";

fwset *regdb_create()
{
    return fwobj_new(REGDB_ROOT_NAME);
}

int registry_is_legal_name(const char *name)
{
    if (name == nullptr)
        return 0;
    size_t n = strlen(name);
    return n >= 1 && n <= REGDB_NAME_MAX && name[0] != '_' && strchr(name, '"') == nullptr;
}

// The first list item (sub-key) or named member (value) whose name matches
// exactly, else the first that matches without regard to case. *index (when
// asked) is its place among all members, for removing exactly that one.
static fwattrnode *find_node(fwset *key, const char *name, bool item, int *index = nullptr)
{
    fwattrlist *list = key->getattrlist();
    if (list == nullptr)
        return nullptr;
    // Only the first case-insensitive match is kept: looking up "Run" among "RUN" then "run", with
    // no exact "Run", gives "RUN".
    fwattrnode *folded = nullptr;
    // at counts members of both kinds, because remove(index) takes a place among all members.
    int at = 0;
    int folded_at = -1;
    for (fwattrnode *n = list->head; n != nullptr; n = n->next, ++at) {
        const char *member = n->name;
        bool is_item = member[0] == '\0';
        if (is_item != item)
            continue;
        // A sub-key's member name is empty, so its name is the item set's own name; a value's name
        // is its member name.
        const char *candidate = item ? static_cast<fwset *>(n->value)->getname() : member;
        if (strcmp(candidate, name) == 0) {
            if (index != nullptr)
                *index = at;
            return n;
        }
        if (folded == nullptr && strcasecmp(candidate, name) == 0) {
            folded = n;
            folded_at = at;
        }
    }
    // This is -1 when nothing matched; the callers read it only after a non-null return.
    if (index != nullptr)
        *index = folded_at;
    return folded;
}

fwset *fwobj_obj_case(fwset *key, const char *name, int create)
{
    if (key == nullptr || name == nullptr)
        return nullptr;
    if (fwattrnode *n = find_node(key, name, true))
        return n->value;
    if (!create)
        return nullptr;
    fwset *sub = fwobj_new(name);
    // The new sub-key goes behind every existing member.
    fwobj_append(key, sub);
    return sub;
}

// Puts every sub-key behind the values, keeping their order.
static void move_subkeys_last(fwset *key)
{
    // The items are gathered first, then removed as many times as there were items, then appended
    // again in the same order. So [v1, k1, k2, v2] becomes [v1, v2, k1, k2].
    std::vector<Fwset> items;
    fwset_iterator it(key, FwAtom::EMPTY_STRING_ATOM);
    while (fwset *v = it.next())
        items.emplace_back(v);
    for (size_t i = 0; i < items.size(); ++i)
        key->remove(FwAtom::EMPTY_STRING_ATOM);
    for (Fwset &item : items)
        fwobj_append(key, item);
}

fwset *fwobj_getobj_case(fwset *key, const char *name, int create)
{
    if (key == nullptr || name == nullptr)
        return nullptr;
    if (fwattrnode *n = find_node(key, name, false))
        return n->value;
    if (!create)
        return nullptr;
    // The new leaf starts with no text; regdb_add_val then names it with the value text.
    fwset *leaf = fwobj_newlist();
    key->append(FwAtom(name), leaf);
    move_subkeys_last(key);
    return leaf;
}

// The names of a path in order; false when it has too many.
static bool split_names(const char *path, std::vector<std::string> *names)
{
    const char *p = path;
    while (*p != '\0') {
        // Either separator splits, and empty runs are skipped, so "/a//b\" gives the names a and
        // b.
        size_t n = strcspn(p, "/\\");
        if (n > 0) {
            // The 1001st name makes the whole split fail.
            if (names->size() == REGDB_COMPONENTS_MAX)
                return false;
            names->emplace_back(p, n);
        }
        p += n;
        if (*p != '\0')
            ++p;
    }
    return true;
}

int regdb_cd_path(fwset *key, const char *path, int create, fwset **out)
{
    if (key == nullptr || out == nullptr)
        return -1;
    std::vector<std::string> names;
    // A null path is taken as empty, so *out becomes key itself.
    if (path != nullptr && !split_names(path, &names))
        return -1;
    // A path used for creation is checked whole first, so a refused name
    // never leaves the keys before it half made.
    if (create)
        for (const std::string &name : names)
            if (!registry_is_legal_name(name.c_str()))
                return -1;
    fwset *cur = key;
    // Without create, the first missing name stops the walk with -11, and *out is left untouched.
    for (const std::string &name : names)
        if ((cur = fwobj_obj_case(cur, name.c_str(), create)) == nullptr)
            return -11;
    *out = cur;
    return 0;
}

int regdb_split_path(const char *path, char *parent, size_t parent_size, char *last, size_t last_size)
{
    std::vector<std::string> names;
    // The length limit is checked before splitting, and a path made only of separators has no
    // names, so it fails.
    if (path == nullptr || strlen(path) > REGDB_PATH_MAX || !split_names(path, &names) || names.empty())
        return -1;
    std::string head;
    // Parent names are joined again with "\" whatever separators were used: "a/b/c" gives parent
    // "a\b" and last name "c", and a one-name path gives an empty parent.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        if (i > 0)
            head += '\\';
        head += names[i];
    }
    const std::string &tail = names.back();
    // Each output needs one more byte for its null, hence >=.
    if (head.size() >= parent_size || tail.size() >= last_size)
        return -1;
    memcpy(parent, head.c_str(), head.size() + 1);
    memcpy(last, tail.c_str(), tail.size() + 1);
    return 0;
}

char *regdb_cat_paths(const char *a, const char *b)
{
    std::string joined = (a != nullptr && a[0] != '\0') ? std::string(a) + '\\' + b : std::string(b);
    return strdup(joined.c_str());
}

int regdb_add_key(fwset *parent, const char *name, fwset **out)
{
    if (!registry_is_legal_name(name))
        return -1;
    // An existing key of that name, exact or case-insensitive, is returned rather than added
    // again, and the result is still 0.
    fwset *sub = fwobj_obj_case(parent, name, 1);
    if (sub == nullptr)
        return -1;
    if (out != nullptr)
        *out = sub;
    return 0;
}

int regdb_del_key(fwset *parent, const char *name)
{
    if (parent == nullptr || name == nullptr)
        return -1;
    int index;
    if (find_node(parent, name, true, &index) == nullptr)
        return -11;
    // Removal is by position because every sub-key's member name is empty; removing by name could
    // take a different sub-key.
    parent->remove(index);
    return 0;
}

int regdb_add_val(fwset *key, const char *name, const char *text)
{
    if (!registry_is_legal_name(name) || text == nullptr)
        return -1;
    // Matching ignores case, so setting "path" when "PATH" exists replaces PATH's text and keeps
    // its spelling.
    fwset *leaf = fwobj_getobj_case(key, name, 1);
    if (leaf == nullptr)
        return -1;
    leaf->setname(FwAtom(text));
    return 0;
}

int regdb_del_val(fwset *key, const char *name)
{
    if (key == nullptr || name == nullptr)
        return -1;
    int index;
    if (find_node(key, name, false, &index) == nullptr)
        return -10;
    key->remove(index);
    return 0;
}

const char *regdb_get_val(fwset *key, const char *name)
{
    if (key == nullptr || name == nullptr)
        return nullptr;
    fwattrnode *n = find_node(key, name, false);
    return n != nullptr ? static_cast<fwset *>(n->value)->getname() : nullptr;
}
