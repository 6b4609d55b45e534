// SEQUENCE OF types: the value template plus a current element and the list
// operations. The elements are held in the TLS library's stack of the
// element's C structure; Self also gives
//   static const ASN1_ITEM *ElemItem();
//   static void PrintElem(fwAsnPrinter &, const Elem *, int indent);
#pragma once

#include <openssl/stack.h>

#include "cert/asn1/fwasn_value.h"

template <class Self, class Stack, class Elem> class fwAsnList : public fwAsnValue<Self, Stack> {
public:
    fwAsnList() : cur_(-1) {}

    int Count() const { return stack() ? OPENSSL_sk_num(stack()) : 0; }
    Elem *Elmt(int i) const { return static_cast<Elem *>(OPENSSL_sk_value(stack(), i)); }

    // Moves the current element to index, at most to the last.
    void SetCurrElmt(int index)
    {
        int n = Count();
        cur_ = n == 0 ? -1 : index < 0 ? 0 : index >= n ? n - 1 : index;
    }
    // The current element's index; the count when there is none.
    int GetCurrElmtIndex() const { return cur_ >= 0 ? cur_ : Count(); }
    // Releases the current element; the next one becomes current, or the
    // previous one when the last was removed, none when the list is empty.
    void RemoveCurrFromList()
    {
        if (cur_ < 0)
            return;
        ASN1_item_free(static_cast<ASN1_VALUE *>(OPENSSL_sk_delete(stack(), cur_)), Self::ElemItem());
        int n = Count();
        if (n == 0)
            cur_ = -1;
        else if (cur_ == n)
            cur_ = n - 1;
    }

    // A new empty element at the end, the front, after or before the
    // current one (the end or the front when there is none); it becomes
    // current. Null when it cannot be made.
    Elem *Append() { return add(nullptr, Count()); }
    Elem *Prepend() { return add(nullptr, 0); }
    Elem *InsertAfter() { return add(nullptr, cur_ >= 0 ? cur_ + 1 : Count()); }
    Elem *InsertBefore() { return add(nullptr, cur_ >= 0 ? cur_ : 0); }
    // The same with a copy of elem; the current element stays current.
    Self &AppendCopy(const Elem *elem) { return copy_in(elem, Count()); }
    Self &PrependCopy(const Elem *elem) { return copy_in(elem, 0); }
    Self &InsertAfterAndCopy(const Elem *elem) { return copy_in(elem, cur_ >= 0 ? cur_ + 1 : Count()); }
    Self &InsertBeforeAndCopy(const Elem *elem) { return copy_in(elem, cur_ >= 0 ? cur_ : 0); }

    void Changed() { cur_ = -1; }
    void PrintValue(fwAsnPrinter &out, int indent) const override
    {
        out.Indent(indent);
        out.Puts("SEQUENCE/SET OF {\n");
        for (int i = 0; i < Count(); ++i)
            Self::PrintElem(out, Elmt(i), indent + 1);
        out.EndLine();
        out.Puts(" ");
        out.Indent(indent);
        out.Puts("}\n");
    }

private:
    OPENSSL_STACK *stack() const { return reinterpret_cast<OPENSSL_STACK *>(this->v_); }

    // Inserts elem (a new empty one when null) at index; the element, or
    // null when it could not be made or inserted.
    Elem *insert(const Elem *elem, int index)
    {
        if (!this->v_)
            this->Replace(this->NewValue());
        void *e = elem ? ASN1_item_dup(Self::ElemItem(), const_cast<Elem *>(elem))
                       : ASN1_item_new(Self::ElemItem());
        if (!e || !stack() || OPENSSL_sk_insert(stack(), e, index) == 0) {
            ASN1_item_free(static_cast<ASN1_VALUE *>(e), Self::ElemItem());
            return nullptr;
        }
        return static_cast<Elem *>(e);
    }
    Elem *add(const Elem *elem, int index)
    {
        Elem *e = insert(elem, index);
        if (e)
            cur_ = index;
        return e;
    }
    Self &copy_in(const Elem *elem, int index)
    {
        int cur = cur_;
        if (elem && insert(elem, index))
            cur_ = cur >= 0 && index <= cur ? cur + 1 : cur;
        return static_cast<Self &>(*this);
    }

    int cur_;
};
