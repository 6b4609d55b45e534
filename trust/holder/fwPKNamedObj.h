// The named key-layer object: the base of root CAs and certified keys. It
// carries a name, an id and a purpose bit set; what it stands for is the
// subject name its kind gives through DN.
#pragma once

#include "cert/dn/fwdn.h"
#include "crypto/pk/fwPKobj.h"

// Purpose bit of a root CA that HasRootCAs and fwKeyHolder_Sort pass over.
enum : int { FW_PURPOSE_NOT_ROOT = 0x100 };

class fwPKNamedObj_imp : public fwPKobj_imp {
public:
    // Copies the name (null: none) and the id (only for a non-null id of at
    // least one byte).
    fwPKNamedObj_imp(const char *name, int purpose, const unsigned char *id, int id_len);
    // The name is overwritten with zero bytes before it is freed.
    ~fwPKNamedObj_imp() override;

    // The subject name the object stands for; none for a plain named
    // object.
    virtual const fwDN *DN() const { return nullptr; }

    // The stored name when not empty, else the text of DN when there is
    // one, else the stored name (null or empty).
    const char *Name() const;
    const char *StoredName() const { return name_; }
    const unsigned char *Id() const { return id_; }
    int IdLen() const { return id_len_; }
    int Purpose() const { return purpose_; }

private:
    char *name_ = nullptr;
    unsigned char *id_ = nullptr;
    int id_len_ = 0;
    int purpose_;
};

class fwPKNamedObj : public fwPKobj {
public:
    fwPKNamedObj(const char *name, int purpose, const unsigned char *id, int id_len);

    const char *Name() const { return named()->Name(); }
    // The name given at creation, null when none was.
    const char *StoredName() const { return named()->StoredName(); }
    const unsigned char *Id() const { return named()->Id(); }
    int IdLen() const { return named()->IdLen(); }
    int Purpose() const { return named()->Purpose(); }
    const fwDN *DN() const { return named()->DN(); }
    // The debug dump: the name ("<no name>" without one) and the id in hex.
    virtual void Herror() const;

protected:
    explicit fwPKNamedObj(fwPKNamedObj_imp *imp) : fwPKobj(imp) {}
    fwPKNamedObj_imp *named() const { return static_cast<fwPKNamedObj_imp *>(imp_); }
};

// 1 when the object's id has len bytes equal to id; a null id matches an
// object without id, whatever len says.
int fwPKNamedObj__id_matches(const fwPKNamedObj *obj, const unsigned char *id, int len);
