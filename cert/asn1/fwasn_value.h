// The template that gives an ASN.1 type its operations from the TLS
// library's template of the type (its ASN1_ITEM).
//
// A type is a class Self deriving from fwAsnValue<Self, Value>, where Value
// is the C structure the item decodes into. Self gives:
//   static constexpr const char *kTypeName;   the class name
//   static const ASN1_ITEM *Item();           the template
//   void PrintValue(fwAsnPrinter &, int) const;
// and may hide these defaults:
//   static Value *NewValue()        the value of a new object (an empty one)
//   bool Accept(const Value *)      whether a decoded value is taken
//   int EncodeNothing() const       BEnc of an object without a value (-1)
//   void Changed()                  called whenever the value was replaced
#pragma once

#include <cstring>

#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_type.h"

template <class Self, class Value> class fwAsnValue : public fwAsnType {
public:
    fwAsnValue() : v_(Self::NewValue()) {}
    // A copy of v; null gives an object without a value.
    explicit fwAsnValue(const Value *v) : v_(v ? copy(v) : nullptr) {}
    ~fwAsnValue() override { release(v_); }

    // A deep copy; a type's own members are then copied by its implicit
    // assignment.
    fwAsnValue &operator=(const fwAsnValue &other)
    {
        if (this != &other)
            Replace(other.v_ ? copy(other.v_) : nullptr);
        return *this;
    }

    const char *TypeName() const override { return Self::kTypeName; }
    fwAsnType *GetType(const char *name) override
    {
        return name && strcmp(name, Self::kTypeName) == 0 ? this : nullptr;
    }
    fwAsnType *Clone() const override { return new Self; }
    fwAsnType *Dup() const override
    {
        Self *c = new Self;
        *c = self();
        return c;
    }
    int BDec(fwAsnReadBuf &in, int &consumed) override
    {
        fwAsnReadBuf probe = in;
        int read = 0;
        ASN1_VALUE *v = DecodeItem(Self::Item(), Self::kTypeName, probe, read);
        if (!v)
            return -1;
        if (!self().Accept(reinterpret_cast<Value *>(v))) {
            release(reinterpret_cast<Value *>(v));
            return -1;
        }
        Replace(reinterpret_cast<Value *>(v));
        in = probe;
        consumed += read;
        return 0;
    }
    int BEnc(hvBinBuf &out) const override
    {
        if (!v_)
            return self().EncodeNothing();
        return EncodeItem(reinterpret_cast<const ASN1_VALUE *>(v_), Self::Item(), Self::kTypeName, out,
                          false);
    }

    // The content octets only, in front of out; their number or -1.
    int BEncContent(hvBinBuf &out) const
    {
        if (!v_)
            return self().EncodeNothing();
        return EncodeItem(reinterpret_cast<const ASN1_VALUE *>(v_), Self::Item(), Self::kTypeName, out, true);
    }
    // Decodes len content octets that followed the identifier octet.
    int BDecContent(unsigned char identifier, fwAsnReadBuf &in, int len, int &consumed)
    {
        fwAsnReadBuf probe = in;
        int read = 0;
        ASN1_VALUE *v = DecodeContent(Self::Item(), Self::kTypeName, identifier, probe, len, read);
        if (!v)
            return -1;
        if (!self().Accept(reinterpret_cast<Value *>(v))) {
            release(reinterpret_cast<Value *>(v));
            return -1;
        }
        Replace(reinterpret_cast<Value *>(v));
        in = probe;
        consumed += read;
        return 0;
    }

    Value *get() const { return v_; }
    Value *operator->() const { return v_; }
    // Takes v over in place of the value held.
    void Replace(Value *v)
    {
        release(v_);
        v_ = v;
        self().Changed();
    }
    // Hands the value over to the caller; the object is left without one.
    Value *Release()
    {
        Value *v = v_;
        v_ = nullptr;
        self().Changed();
        return v;
    }

    static Value *NewValue() { return reinterpret_cast<Value *>(ASN1_item_new(Self::Item())); }
    bool Accept(const Value *) { return true; }
    int EncodeNothing() const { return -1; }
    void Changed() {}

protected:
    static Value *copy(const Value *v)
    {
        return reinterpret_cast<Value *>(ASN1_item_dup(Self::Item(), const_cast<Value *>(v)));
    }
    static void release(Value *v)
    {
        if (v)
            ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(v), Self::Item());
    }
    Self &self() { return static_cast<Self &>(*this); }
    const Self &self() const { return static_cast<const Self &>(*this); }

    Value *v_;
};
