// The extension list: parsing an object's extensions through a table,
// composing them back, copying and printing.
#include "cert/ext/fwExtensionsList.h"
#include "cert/ext/internal/ext_internal.h"
#include "crypto/util/ossl_owner.h"

fwExtensionsList::fwExtensionsList(const fwExtensionsList &other)
{
    // Set clears and copies; on failure copy_from has added nothing, so the new list starts empty.
    if (Set(other) != 0)
        EXT_DEBUG("fwExtensionsList::fwExtensionsList: Not all the extensions were copied.");
}

fwExtensionsList::~fwExtensionsList()
{
    Clear();
}

void fwExtensionsList::Clear()
{
    while (head_) {
        fwExtensionsList_item *next = head_->next;
        delete head_;
        head_ = next;
    }
}

// The list takes the object and the item keeps its own OID value; a null object or OID adds
// nothing. Items go on the front, so a duplicate OID is allowed and Find and IsCritical see the
// most recent one.
void fwExtensionsList::Add(const fwAsnOid *oid, int critical, fwExtension *object)
{
    if (!object || !oid || !oid->get())
        return;
    head_ = new fwExtensionsList_item(critical, oid, object, head_);
}

// Keeps this list's items and puts copies of other's items in front of them.
int fwExtensionsList::Add(const fwExtensionsList &other)
{
    return copy_from(other, "fwExtensionsList::Add");
}

int fwExtensionsList::Set(const fwExtensionsList &other)
{
    // Without this check, Clear would empty other before it is copied.
    if (&other == this)
        return 0;
    Clear();
    return copy_from(other, "fwExtensionsList::Set");
}

// The copies go through DER: other is composed and the result parsed, so
// every copy is a new object of the class the parser makes.
int fwExtensionsList::copy_from(const fwExtensionsList &other, const char *caller)
{
    STACK_OF(X509_EXTENSION) *composed = nullptr;
    // An item with no composer row, or with a failing composer, fails the whole copy before any
    // item is added.
    if (other.Compose(Get_ExtComposerTable(), &composed) != 0) {
        EXT_DEBUG("%s: Failed to compose the extensions.", caller);
        return -1;
    }
    OsslPtr<STACK_OF(X509_EXTENSION)> exts(composed);
    fwExtensionsList parsed;
    // A critical extension the parser cannot handle fails the copy; a non-critical one that parses
    // to nothing is dropped, since Add ignores null objects.
    const ASN1_OBJECT *unhandled = parsed.Parse(exts.get(), Get_ExtParserTable());
    if (unhandled) {
        EXT_DEBUG("%s: Failed to parse the extensions.", caller);
        return -1;
    }
    // Composing walked other from the front, so the parsed list holds other's
    // oldest item first; added from its front they keep the order other had.
    for (fwExtensionsList_item *item = parsed.head_; item; item = item->next)
        Add(&item->oid, item->critical, item->ext.release());
    return 0;
}

// A null oid, or no item with an equal OID, gives null.
fwExtension *fwExtensionsList::Find(const fwAsnOid *oid) const
{
    for (fwExtensionsList_item *item = head_; oid && item; item = item->next)
        if (item->oid == *oid)
            return item->ext.get();
    return nullptr;
}

// 0 also when the OID is absent or null.
int fwExtensionsList::IsCritical(const fwAsnOid *oid) const
{
    for (fwExtensionsList_item *item = head_; oid && item; item = item->next)
        if (item->oid == *oid)
            return item->critical;
    return 0;
}

// Returns the OID of the first critical extension that has no row, gets no object or is reported
// unhandled by its parser; the extensions before it stay added. Null means every extension was
// taken. Non-critical ones without an object are dropped by Add.
const ASN1_OBJECT *fwExtensionsList::Parse(const STACK_OF(X509_EXTENSION) * exts, const fwExtParser *table)
{
    if (!exts)
        return nullptr;
    int handled = 0;
    for (int i = 0; i < sk_X509_EXTENSION_num(exts); ++i) {
        X509_EXTENSION *ext = sk_X509_EXTENSION_value(exts, i);
        const ASN1_OBJECT *id = X509_EXTENSION_get_object(ext);
        int critical = X509_EXTENSION_get_critical(ext) > 0;
        const fwExtParser *row = table;
        while (row && row->oid && !row->oid->Is(id))
            ++row;
        // Rows holding fwParseNoParse are skipped outright: the extension is neither kept nor
        // rejected, even when critical.
        if (row && row->oid && row->parse == fwParseNoParse)
            continue;
        fwExtension *object = row && row->oid && row->parse ? row->parse(ext, handled) : nullptr;
        // A non-critical extension keeps its object even when the parser reported it partly
        // unhandled, for example CRL points that include an unfetchable URI.
        if (critical && (!object || !handled)) {
            delete object;
            return id;
        }
        fwAsnOid oid(id);
        Add(&oid, critical, object);
    }
    return nullptr;
}

int fwExtensionsList::Compose(const fwExtComposer *table, STACK_OF(X509_EXTENSION) * *out) const
{
    if (!out)
        return -1;
    *out = nullptr;
    // Null while nothing is composed: an empty list composes to no stack.
    OsslPtr<STACK_OF(X509_EXTENSION)> exts;
    for (fwExtensionsList_item *item = head_; item; item = item->next) {
        const fwExtComposer *row = table;
        while (row && row->oid && *row->oid != item->oid)
            ++row;
        if (!row || !row->oid || !row->compose) {
            EXT_DEBUG("%s: can't compose extension", "fwExtensionsList::Compose");
            return -1;
        }
        // The composer also checks the object's display name, so an object of another kind under
        // this OID yields null here.
        OsslPtr<X509_EXTENSION> ext(row->compose(item->ext.get(), item->critical));
        if (!ext) {
            EXT_DEBUG("%s: can't compose extension of type: %s", "fwExtensionsList::Compose",
                      item->ext->ExtName());
            return -1;
        }
        if (!exts)
            exts.reset(sk_X509_EXTENSION_new_null());
        // On a failed push, ext still owns the extension, the partial stack is freed by its owner,
        // and *out stays null.
        if (!exts || !sk_X509_EXTENSION_push(exts.get(), ext.get()))
            return -1;
        ext.release(); // the stack holds it now
    }
    *out = exts.release();
    return 0;
}

void fwExtensionsList::Sprint(FwStream *stream, int indent) const
{
    if (!stream || !head_)
        return;
    // Example at indent 0: "Extensions:", then "\tBasic Constraint (Critical):", then the object's
    // own lines at indent 2.
    std::string p = fwext__prefix(indent);
    stream->Puts((p + "Extensions:\n").c_str());
    for (fwExtensionsList_item *item = head_; item; item = item->next) {
        stream->Puts(
            ("\t" + p + item->ext->ExtName() + (item->critical ? " (Critical)" : "") + ":\n").c_str());
        item->ext->Sprint(stream, indent + 2);
    }
}

void fwExtensionsList::Fprint(FILE *file, int indent) const
{
    FwStream stream;
    Sprint(&stream, indent);
    if (stream.Length() > 0)
        fputs(stream.GetBuf(), file ? file : stdout);
}

void fwExtensionsList::Herror() const
{
    if (!herror__gate())
        return;
    FwStream stream;
    Sprint(&stream, 0);
    EXT_DEBUG("%s", stream.GetBuf());
}

fwExtensionsList *fwExtensionsList_New()
{
    return new fwExtensionsList;
}

void fwExtensionsList_Delete(fwExtensionsList *list)
{
    delete list;
}

void fwExtensionsList_Add(fwExtensionsList *list, const fwAsnOid *oid, int critical, fwExtension *object)
{
    // Unlike the member Add, null input is reported in the debug log.
    if (!list || !oid || !object) {
        EXT_DEBUG("fwExtensionsList_Add: Bad input.");
        return;
    }
    list->Add(oid, critical, object);
}
