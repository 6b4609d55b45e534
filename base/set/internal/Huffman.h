// The Huffman code of the binary set form: the code tree is built from token
// counts, written as text (the dictionary) and read back into lookup tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/set/FwAtom.h"

class BitStreamRd;

class HuffmanEnt {
public:
    HuffmanEnt(int32_t count, bool node) : count(count), node(node) {}
    virtual ~HuffmanEnt() = default;
    HuffmanEnt(const HuffmanEnt &) = delete;
    HuffmanEnt &operator=(const HuffmanEnt &) = delete;

    bool IsEqual(const HuffmanEnt *other) const;
    void PrintTree() const;

    int32_t count; // occurrences of a token, or the sum of a node's children
    bool node;
};

class HuffmanLeaf : public HuffmanEnt {
public:
    explicit HuffmanLeaf(const FwAtom &token);
    // Unescapes a dictionary text; sets *failed on an illegal escape or a NUL.
    HuffmanLeaf(const unsigned char *text, size_t len, bool *failed);

    // Writes the escaped text; returns its length.
    size_t WriteTo(unsigned char *out) const;

    FwAtom token;
    std::vector<uint32_t> code; // bit i in bit (i mod 32) of word i / 32
    int32_t codelen = 0;
    int32_t dictlen; // written length in the dictionary
};

class HuffmanNode : public HuffmanEnt {
public:
    HuffmanNode(HuffmanEnt *l, HuffmanEnt *r);
    ~HuffmanNode() override;

    HuffmanEnt *left;
    HuffmanEnt *right;
};

// Fixed-capacity min-heap of (key, pointer) pairs, indexed from 1.
class FwHeap {
public:
    explicit FwHeap(int capacity);
    int Insert(int32_t key, void *value);
    int Remove(int32_t *key, void **value);
    int Count() const { return count_; }

private:
    int capacity_;
    int count_ = 0;
    std::vector<int32_t> keys_;
    std::vector<void *> values_;
};

class HuffmanEncoding {
public:
    // Builds the code of the leaves, which enter the tree's heap in this
    // order (it decides between equal counts); the tree takes them over.
    explicit HuffmanEncoding(const std::vector<HuffmanLeaf *> &leaves);
    ~HuffmanEncoding();
    HuffmanEncoding(const HuffmanEncoding &) = delete;
    HuffmanEncoding &operator=(const HuffmanEncoding &) = delete;

    void GetLengths(uint64_t *treelen, uint64_t *datalen) const;
    size_t WriteToString(unsigned char *buf) const;
    int NumTokens() const { return ntokens_; }
    bool Ok() const { return root_ != nullptr; }

private:
    HuffmanEnt *root_ = nullptr;
    int ntokens_ = 0;
    uint64_t bits_ = 0;
    uint64_t treelen_ = 0;
};

class HuffmanDecoding {
public:
    // Reads the dictionary from *pos within len bytes and advances *pos past
    // it; sets *failed when it is malformed.
    HuffmanDecoding(const unsigned char **pos, size_t len, bool *failed);
    ~HuffmanDecoding();
    HuffmanDecoding(const HuffmanDecoding &) = delete;
    HuffmanDecoding &operator=(const HuffmanDecoding &) = delete;

    // The next token, or the null atom when none can be decoded.
    const FwAtom &DecodeFromStream(BitStreamRd &in) const;

    // The lookup tables, all in one array: the first of 8 index bits at
    // offset 0, each further table of 4 bits behind it. An entry holds a code
    // length and either a leaf index or, for a length above the table's
    // bits, the offset of the table that continues the code.
    struct hd_entry {
        uint32_t target;
        uint8_t len;
    };

    HuffmanEnt *create_tree(int depth);
    void create_hd_table(size_t base, int bits, const HuffmanEnt *ent, int depth, uint32_t path);

    FwAtom null_atom_;
    HuffmanEnt *root_ = nullptr;
    std::vector<hd_entry> entries_;
    std::vector<const HuffmanLeaf *> leaves_;
    const unsigned char *pos_;
    const unsigned char *end_;
    bool *error_;
};
