// fwDNList: an ordered list of owned DNs, with the DER form DNList
// (SEQUENCE OF Name).
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "cert/asn1/fwutils.h"
#include "cert/dn/fwdn.h"

class fwDNList {
public:
    fwDNList() = default;
    fwDNList(const fwDNList &) = delete;
    fwDNList &operator=(const fwDNList &) = delete;

    int Count() const { return static_cast<int>(dns_.size()); }
    // The name at i (the list keeps it), null outside the list.
    fwDN *Get(int i) const;
    // Appends a copy; the new count (a null name adds nothing).
    int Add(const fwDN *dn);
    // Copies of the names of list; null empties the list.
    void Set(const fwASN_DNList *list);
    // The DER DNList into buf of size bytes; its length, or -1.
    int DerEncode(unsigned char *buf, int size) const;
    // 0, or -1 with the list unchanged.
    int DerDecode(const unsigned char *der, int len);
    // With a title "title:" first, then one line of text a name, each after
    // indent tabs; nothing for an empty list. A null file is standard
    // output.
    void Fprint(FILE *file, const char *title, int indent) const;
    // The same as debug lines, while debugging is on.
    void Herror(const char *title) const;

private:
    std::vector<std::unique_ptr<fwDN>> dns_;
};
