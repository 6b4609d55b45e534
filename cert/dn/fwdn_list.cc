// Lists of DNs.
#include <string>

#include "cert/der/fwasn_codec.h"
#include "cert/dn/fwdn_list.h"
#include "cert/dn/internal/dn_internal.h"

// Indices below zero or at Count() and above give null; the pointer stays owned by the list and
// remains valid until Set replaces the entries or the list is destroyed.
fwDN *fwDNList::Get(int i) const
{
    return i >= 0 && i < Count() ? dns_[static_cast<size_t>(i)].get() : nullptr;
}

// The list stores its own copy made by the fwDN copy constructor, so the caller keeps dn.
int fwDNList::Add(const fwDN *dn)
{
    if (dn)
        dns_.push_back(std::make_unique<fwDN>(*dn));
    return Count();
}

void fwDNList::Set(const fwASN_DNList *list)
{
    // Clearing first is what makes a null list leave this list empty.
    dns_.clear();
    for (int i = 0; list && i < list->Count(); ++i)
        dns_.push_back(std::make_unique<fwDN>(list->Elmt(i)));
}

int fwDNList::DerEncode(unsigned char *buf, int size) const
{
    fwASN_DNList list;
    for (const auto &dn : dns_) {
        // A DN without a held name cannot be encoded, so the whole encoding fails before anything
        // is written to buf.
        if (!dn->GetName())
            return -1;
        list.AppendCopy(dn->GetName()->get());
    }
    // Catches an append that did not take, so a short list is never encoded.
    if (list.Count() != Count())
        return -1;
    int len = -1;
    if (fwASN_EncodeBuf(list, reinterpret_cast<char *>(buf), size, len, 1) != 0)
        return -1;
    return len;
}

int fwDNList::DerDecode(const unsigned char *der, int len)
{
    fwASN_DNList list;
    // Decoding goes into a temporary list and Set runs only after success, which keeps this list
    // unchanged on failure.
    if (!der || fwASN_DecodeBuf(list, reinterpret_cast<const char *>(der), len) != 0)
        return -1;
    Set(&list);
    return 0;
}

void fwDNList::Fprint(FILE *file, const char *title, int indent) const
{
    if (dns_.empty())
        return;
    if (!file)
        file = stdout;
    // A negative indent gives no tabs.
    std::string tabs(static_cast<size_t>(indent > 0 ? indent : 0), '\t');
    if (title)
        fprintf(file, "%s%s:\n", tabs.c_str(), title);
    for (const auto &dn : dns_) {
        const char *text = dn->GetStr();
        fprintf(file, "%s%s\n", tabs.c_str(), text ? text : "");
    }
}

void fwDNList::Herror(const char *title) const
{
    if (!herror__gate())
        return;
    DN_DEBUG("%s:", title ? title : "");
    for (const auto &dn : dns_) {
        const char *text = dn->GetStr();
        DN_DEBUG("%s", text ? text : "");
    }
}
