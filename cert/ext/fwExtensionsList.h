// The extensions of a certificate, CRL, request or template: a list whose
// newest item comes first, each with its own OID copy and critical flag.
#pragma once

#include <cstdio>
#include <memory>

#include <openssl/x509.h>

#include "cert/ext/fwExtension.h"

struct fwExtensionsList_item {
    fwExtensionsList_item(int flag, const fwAsnOid *id, fwExtension *object, fwExtensionsList_item *after)
        : critical(flag), oid(id->get()), ext(object), next(after)
    {}
    int critical;
    fwAsnOid oid;
    std::unique_ptr<fwExtension> ext;
    fwExtensionsList_item *next;
};

class fwExtensionsList {
public:
    fwExtensionsList() = default;
    // An empty list, then Set; a debug line when not everything was copied.
    fwExtensionsList(const fwExtensionsList &other);
    fwExtensionsList &operator=(const fwExtensionsList &) = delete;
    ~fwExtensionsList();

    void Clear();
    // Puts a copy of oid, the flag and the object (which the list takes
    // over) in front; nothing when the object or the OID is missing.
    void Add(const fwAsnOid *oid, int critical, fwExtension *object);
    // Deep copies of other's extensions, through the certificate tables; 0
    // or -1.
    int Add(const fwExtensionsList &other);
    // Clear, then Add of other; 0 or -1.
    int Set(const fwExtensionsList &other);

    // The object of the first item with an equal OID, or null; it stays in
    // the list.
    fwExtension *Find(const fwAsnOid *oid) const;
    // The critical flag of that item, 0 when there is none.
    int IsCritical(const fwAsnOid *oid) const;
    bool IsEmpty() const { return head_ == nullptr; }
    const fwExtensionsList_item *First() const { return head_; }

    // Adds the extensions of exts that the table understands; null, or the
    // OID of the first critical extension nothing handled (it points into
    // exts: the caller copies it).
    const ASN1_OBJECT *Parse(const STACK_OF(X509_EXTENSION) * exts, const fwExtParser *table);
    // New ASN.1 Extensions in *out (null for an empty list); 0 or -1.
    int Compose(const fwExtComposer *table, STACK_OF(X509_EXTENSION) * *out) const;

    void Sprint(FwStream *stream, int indent) const;
    void Fprint(FILE *file, int indent) const;
    void Herror() const;

private:
    int copy_from(const fwExtensionsList &other, const char *caller);

    fwExtensionsList_item *head_ = nullptr;
};

fwExtensionsList *fwExtensionsList_New();
// Clears and deletes the list; nothing for null.
void fwExtensionsList_Delete(fwExtensionsList *list);
// Add with a debug line for a null list, OID or object.
void fwExtensionsList_Add(fwExtensionsList *list, const fwAsnOid *oid, int critical, fwExtension *object);
