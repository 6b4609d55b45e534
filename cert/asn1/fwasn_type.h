// The library's ASN.1 values. Every type carries the same operations: its
// name, a look-up by type name, an empty clone, a deep copy, decoding from a
// read window, encoding in front of a byte buffer and two printers. The DER
// itself comes from the TLS library's ASN.1 templates; fwasn_value.h gives a
// type its operations from its template.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <openssl/asn1.h>

class hvBinBuf;

// The bytes values are decoded from: a window over the caller's bytes that
// each decode moves past what it read.
class fwAsnReadBuf {
public:
    fwAsnReadBuf(const unsigned char *data, size_t len) : data_(data), len_(data ? len : 0), pos_(0) {}
    const unsigned char *Data() const { return data_ + pos_; }
    size_t Remaining() const { return len_ - pos_; }
    // The bytes read so far: the offset that decode failures report.
    size_t Offset() const { return pos_; }
    void Skip(size_t n) { pos_ += n < Remaining() ? n : Remaining(); }

private:
    const unsigned char *data_;
    size_t len_;
    size_t pos_;
};

// Where Print and Herror write: text to a file, or one debug line per line
// of text (written only while debugging is on).
class fwAsnPrinter {
public:
    explicit fwAsnPrinter(FILE *file);
    fwAsnPrinter();
    ~fwAsnPrinter();
    fwAsnPrinter(const fwAsnPrinter &) = delete;
    fwAsnPrinter &operator=(const fwAsnPrinter &) = delete;

    // The indentation text of a level: a tab a level, at most 40.
    void Indent(int level);
    void Puts(const char *text);
    void Printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Ends the line unless nothing has been written on it yet.
    void EndLine();

private:
    void put(const char *text, size_t len);

    FILE *file_;
    std::string line_;
    bool at_start_;
};

class fwAsnType {
public:
    fwAsnType() = default;
    // Values are copied with operator= or Dup, never by a copy constructor.
    fwAsnType(const fwAsnType &) = delete;
    virtual ~fwAsnType();

    virtual const char *TypeName() const = 0;
    // This value when name is its type name, else null.
    virtual fwAsnType *GetType(const char *name);
    // A new empty value of the same type.
    virtual fwAsnType *Clone() const = 0;
    // A new deep copy.
    virtual fwAsnType *Dup() const = 0;
    // Decodes one value (tag, definite or indefinite length, content) from
    // the window, moves the window past it and adds its size to consumed;
    // 0, or -1 with one debug line and the value unchanged.
    virtual int BDec(fwAsnReadBuf &in, int &consumed) = 0;
    // Puts the DER of the value in front of what out holds; its length, or
    // -1 with out unchanged.
    virtual int BEnc(hvBinBuf &out) const = 0;
    // The Print text as debug lines, without their line ends.
    virtual void Herror(int indent) const;
    // The value as text on file (standard output when null).
    virtual void Print(FILE *file, int indent) const;

    // The value's text for both printers.
    virtual void PrintValue(fwAsnPrinter &out, int indent) const = 0;

protected:
    fwAsnType &operator=(const fwAsnType &) = default;

    // The shared steps of the operations, for the value templates: decode
    // an item from the window (null after the failure line that names
    // type), and put an item's encoding, or only its content, in front of
    // out.
    static ASN1_VALUE *DecodeItem(const ASN1_ITEM *item, const char *type, fwAsnReadBuf &in, int &consumed);
    static int EncodeItem(const ASN1_VALUE *value, const ASN1_ITEM *item, const char *type, hvBinBuf &out,
                          bool content_only);
    static ASN1_VALUE *DecodeContent(const ASN1_ITEM *item, const char *type, unsigned char identifier,
                                     fwAsnReadBuf &in, int len, int &consumed);
};
