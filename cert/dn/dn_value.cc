// Attribute values built from text, and the registry setting that chooses
// between TeletexString and UTF8String for text that is not printable.
#include <openssl/objects.h>

#include <cstring>

#include "cert/dn/dn_text.h"
#include "cert/dn/internal/dn_internal.h"
#include "crypto/util/ossl_owner.h"
#include "runtime/registry/hvxreg.h"

namespace {

// 3 (UTF8String) until the registry has been read, then 0 or 3. One
// thread reads it, before any other uses names.
int ds_choice = 3;
bool ds_choice_read = false;

// The characters of a PrintableString as this library takes them.
bool printable(const char *text, size_t len)
{
    static const char kExtra[] = "'\"()+,-./:=? ";
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && (c == '\0' || !strchr(kExtra, c)))
            return false;
    }
    return true;
}

} // namespace

int get_bc_ds_choiceID()
{
    static const char *const who = "get_bc_ds_choiceID";
    if (ds_choice_read)
        return ds_choice;
    ds_choice_read = true;
    registry_entry *key = nullptr;
    if (HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), "SOFTWARE\\Halvorn\\Torvane", &key) != 0) {
        DN_DEBUG("%s: Failed to open registry;  using default", who);
        return ds_choice;
    }
    int type = 0, value = 0, size = sizeof value;
    if (HvxRegQueryValueEx(key, "bc_DirectoryString_choiceID", nullptr, &type, &value, &size) != 0 ||
        type != HVXREG_DWORD || value == 0)
        ds_choice = 3;
    else if (value == 1)
        ds_choice = 0;
    else
        DN_DEBUG("%s: Invalid value in registry; using default", who);
    HvxRegCloseKey(key);
    return ds_choice;
}

void fwdn__reset_ds_choice()
{
    ds_choice = 3;
    ds_choice_read = false;
}

ASN1_TYPE *fwdn__value_from_text(const ASN1_OBJECT *oid, const char *text, size_t len)
{
    int choice = get_bc_ds_choiceID();
    int nid = OBJ_obj2nid(oid);
    int type;
    if (nid == NID_pkcs9_emailAddress || nid == NID_domainComponent)
        type = V_ASN1_IA5STRING;
    else if (printable(text, len))
        type = V_ASN1_PRINTABLESTRING;
    else
        type = choice == 0 ? V_ASN1_T61STRING : V_ASN1_UTF8STRING;
    OsslPtr<ASN1_STRING> s(ASN1_STRING_type_new(type));
    OsslPtr<ASN1_TYPE> value(s ? ASN1_TYPE_new() : nullptr);
    if (!value || !ASN1_STRING_set(s.get(), text, static_cast<int>(len)))
        return nullptr;
    ASN1_TYPE_set(value.get(), type, s.release()); // the ANY holds the string now
    return value.release();
}

fwASN_AttributeValue *fwStr2AttrVal(const fwAsnOid &oid, const char *text)
{
    OsslPtr<ASN1_TYPE> value(text && oid.get() ? fwdn__value_from_text(oid.get(), text, strlen(text))
                                               : nullptr);
    fwASN_AttributeValue *out = value ? new fwASN_AttributeValue : nullptr;
    if (!out) {
        DN_DEBUG("fwStr2AttrVal: create new fwASN_AttributeValue failed");
        return nullptr;
    }
    out->Replace(value.release());
    return out;
}
