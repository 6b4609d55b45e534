// The object interface over attribute sets: a set is an object, an attribute
// a member, and a plain member value is text held in a leaf set. Member
// names are compared exactly; the first member of a name is the one used.
//
// New objects (fwobj_new, the copies) have count 0 and belong to the caller;
// an object linked into a parent (putobj, insert, append) belongs to the
// parent. Looked-up objects and texts are borrowed.
#pragma once

#include <cstddef>
#include <cstdint>

struct fwset;

fwset *fwobj_new(const char *name);
fwset *fwobj_newlist();
int fwobj_destroy(fwset *obj);
const char *fwobj_name(fwset *obj);
int fwobj_rename(fwset *obj, const char *oldname, const char *newname);
int fwobj_getcount(fwset *obj);
int fwobj_nsons(fwset *obj);
int fwobj_isempty(fwset *obj);
int fwobj_empty(fwset *obj);

// Text members.
void fwobj_put(fwset *obj, const char *name, const char *text);
void fwobj_put_secure(fwset *obj, const char *name, const char *text);
void fwobj_mark_secure(fwset *obj, const char *name);
const char *fwobj_get(fwset *obj, const char *name);
const char *fwobj_get_safe(fwset *obj, const char *name);
const char *fwobj_iget(fwset *obj, int index);
const char *fwobj_igetattr(fwset *obj, int index);
const char *fwobj_getattr(fwset *obj, fwset *value);

// Typed members. Getters return 1 and store the value when the member has a
// non-empty text, otherwise 0 with the output untouched.
fwset *fwobj_putint(fwset *obj, const char *name, int value);
int fwobj_getint(fwset *obj, const char *name, int *value);
fwset *fwobj_putuint(fwset *obj, const char *name, uintptr_t value);
int fwobj_getuint(fwset *obj, const char *name, unsigned int *value);
int fwobj_getuint(fwset *obj, const char *name, uintptr_t *value);
int fwobj_getnum(fwset *obj, const char *name, int dflt);
int fwobj_putint64(fwset *obj, const char *name, int64_t value);
int fwobj_putuint64_decimal(fwset *obj, const char *name, uint64_t value);
int fwobj_getint64(fwset *obj, const char *name, int64_t *value);
int fwobj_getuint64_decimal(fwset *obj, const char *name, uint64_t *value);
void fwobj_putuint64(fwset *obj, const char *name, uint64_t value);
int fwobj_getuint64(fwset *obj, const char *name, uint64_t *value);
void fwobj_putopaque(fwset *obj, const char *name, uintptr_t value);
uintptr_t fwobj_getopaque(fwset *obj, const char *name);

// A function reachable through fwobj_call. Only functions registered in this
// process are ever called; a stored number naming none is refused.
using fwobj_callfn = int (*)(void *arg, fwset *obj);
int fwobj_register_call(fwobj_callfn fn);
int fwobj_call(fwset *obj, const char *name);

// Byte strings: two lowercase hex digits per byte, the last byte first.
void fwobj_putbinary(fwset *obj, const char *name, const unsigned char *bytes, int len);
// The same as a secure text, wiped when the last reference to it goes, for
// bytes that hold a secret.
void fwobj__putbinary_secure(fwset *obj, const char *name, const unsigned char *bytes, int len);
int fwobj_getbinary(fwset *obj, const char *name, unsigned char *buf, int size);
int fwobj_getbinarylen(fwset *obj, const char *name);
void fw_printbinary(const unsigned char *bytes, int len);

// Member objects.
fwset *fwobj_getobj(fwset *obj, const char *name, int create);
void fwobj_putobj(fwset *obj, const char *name, fwset *member);
fwset *fwobj_igetobj(fwset *obj, int index);
void fwobj_remove(fwset *obj, const char *name);
void fwobj_delete(fwset *obj, fwset *member);
void fwobj_delall(fwset *obj, const char *name);
void fwobj_emptylist(fwset *obj);
void fwobj_put_missing_objs(fwset *obj, fwset *src);
void fwobj_putobjs(fwset *obj, fwset *src);
void fwobj_addobjs(fwset *obj, fwset *src);
void fwobj_concatanate(fwset *obj, fwset *src);
void fwobj_copyback(fwset *obj, fwset *src);

// List items: members with the empty name.
int fwobj_append(fwset *obj, fwset *item);
int fwobj_aappend(fwset *obj, const char *name, fwset *item);
int fwobj_insert(fwset *obj, fwset *item);
fwset *fwobj_obj(fwset *obj, const char *name);
fwset *fwobj_member(fwset *obj, const char *name);
fwset *fwobj_obj_all(fwset *obj, const char *name);
fwset *fwobj_ithmember(fwset *obj, int index);
int fwobj_nmember(fwset *obj);
const char **fwobj_names(fwset *obj);
const char **fwobj_sons(fwset *obj);

// Null-terminated arrays of member objects (C allocator).
fwset **fwobj_array(fwset *obj, const char *name);
fwset **fwobj_sorted_array(fwset *obj, const char *name, int (*cmp)(const void *, const void *));
fwset **fwobj_chosen_array(fwset *obj, const char *name, int (*pred)(fwset *));
int fwobj_array_nelem(fwset **array);
fwset **fwobj_array_alloc(int count);
fwset **fwobj_array_realloc(fwset **array, int count);
fwset **fwobj_array_dup(fwset **array);
fwset **fwobj_array_concat(fwset **a, fwset **b);
void fwobj_array_free(fwset **array);

// Building objects from (member name, kind, value) triples ended by a null name.
enum {
    FWOBJ_KIND_UINT = 16, // value formatted with "%p"
    FWOBJ_KIND_OBJ = 32,  // deep copy of the value object
    FWOBJ_KIND_TEXT = 48, // value is a text
    FWOBJ_KIND_INT = 64,  // value formatted with "%d"
};
fwset *fwobj_item_put(fwset *obj, const char *name, int kind, const void *value);
fwset *fwobj_addattr(fwset *obj, ...);
fwset *fwobj_gen(const char *name, ...);

// Copies and comparison.
fwset *fwobj_copy(fwset *obj);
fwset *fwobj_rcopy(fwset *obj);
fwset *fwobj_scoped_copy(fwset *obj);
fwset *fwobj_dupobj(fwset *obj);
int fwobj_isequal(fwset *a, fwset *b);

int fwobj_getUTF16(fwset *obj, const char *name, uint16_t *buf, int size);
int fwobj_putUTF16(fwset *obj, const char *name, const uint16_t *text);
