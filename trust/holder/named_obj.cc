/*
 * Keeps a key-store object's name and binary ID as private heap copies, and wipes the name before
 * freeing it. When the name is empty, the object is shown by the DN that DN() returns instead. A
 * free function compares an object's ID with given bytes.
 */
#include <cstring>

#include "trust/holder/fwPKNamedObj.h"
#include "trust/holder/internal/holder_internal.h"

fwPKNamedObj_imp::fwPKNamedObj_imp(const char *name, int purpose, const unsigned char *id, int id_len)
    : purpose_(purpose)
{
    if (name) {
        size_t len = strlen(name);
        name_ = new char[len + 1];
        memcpy(name_, name, len + 1);
    }
    // A null id, or an id_len of zero or less, leaves the object without an ID, and the length is
    // recorded only together with a copy.
    if (id && id_len >= 1) {
        id_ = new unsigned char[static_cast<size_t>(id_len)];
        memcpy(id_, id, static_cast<size_t>(id_len));
        id_len_ = id_len;
    }
}

fwPKNamedObj_imp::~fwPKNamedObj_imp()
{
    if (name_) {
        // Names of keys can say whose they are: no copy stays in freed memory.
        volatile char *p = name_;
        for (size_t i = 0, len = strlen(name_); i < len; ++i)
            p[i] = 0;
        delete[] name_;
    }
    delete[] id_;
}

const char *fwPKNamedObj_imp::Name() const
{
    // An empty name counts as absent, so the DN from DN() names the object; failing that, the
    // empty or null name itself is returned.
    if (name_ && *name_)
        return name_;
    const fwDN *dn = DN();
    if (dn && dn->GetStr())
        return dn->GetStr();
    return name_;
}

fwPKNamedObj::fwPKNamedObj(const char *name, int purpose, const unsigned char *id, int id_len)
    : fwPKobj(new fwPKNamedObj_imp(name, purpose, id, id_len))
{}

void fwPKNamedObj::Herror() const
{
    if (!herror__gate())
        return;
    const char *name = Name();
    HOLDER_DEBUG("%s", name ? name : "<no name>");
    if (Id()) {
        HOLDER_DEBUG("ID: ");
        hex_herror(Id(), IdLen());
    }
}

int fwPKNamedObj__id_matches(const fwPKNamedObj *obj, const unsigned char *id, int len)
{
    // A null id matches only an object that has no ID, and len is ignored in that case.
    if (!id)
        return obj->Id() == nullptr;
    return obj->Id() && obj->IdLen() == len && memcmp(obj->Id(), id, static_cast<size_t>(len)) == 0;
}
