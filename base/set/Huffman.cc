/*
 * Builds a Huffman code from token counts, writes its code tree as text, and rebuilds a table
 * decoder from that text. In the tree text an inner node is 0x02, its left subtree, 0x01, then its
 * right subtree; a leaf is its token with bytes 1 to 3 escaped as 3 followed by the byte plus 10;
 * the empty token is 3,10; a final 0x01 closes the tree. Encoding merges the two smallest counts
 * through a min-heap and gives each leaf its root path as code. Decoding parses the tree with a
 * depth limit, then builds an 8-bit lookup table with 4-bit subtables for longer codes.
 */
#include "base/set/internal/Huffman.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/debug/debug.h"
#include "base/set/internal/BitStream.h"

// Deeper code trees than this come only from hostile dictionaries: counts
// that fit 32 bits give Huffman codes of fewer than 48 bits.
static constexpr int kMaxTreeDepth = 128;

static bool debug_gate()
{
    return dodebugprt || g_MsgTypeThr > 3;
}

// Compares shape and token atoms position by position; counts are ignored.
bool HuffmanEnt::IsEqual(const HuffmanEnt *other) const
{
    if (node != other->node)
        return false;
    if (!node)
        return static_cast<const HuffmanLeaf *>(this)->token ==
               static_cast<const HuffmanLeaf *>(other)->token;
    auto *a = static_cast<const HuffmanNode *>(this);
    auto *b = static_cast<const HuffmanNode *>(other);
    return a->left->IsEqual(b->left) && a->right->IsEqual(b->right);
}

void HuffmanEnt::PrintTree() const
{
    if (node) {
        auto *n = static_cast<const HuffmanNode *>(this);
        n->left->PrintTree();
        n->right->PrintTree();
        return;
    }
    auto *l = static_cast<const HuffmanLeaf *>(this);
    if (l->code.empty())
        printf("freq %6d len %2d name %s\n", count, l->codelen, static_cast<const char *>(l->token));
    else
        printf("freq %6d len %2d name %s encoding %x\n", count, l->codelen,
               static_cast<const char *>(l->token), l->code[0]);
}

static bool needs_escape(unsigned char c)
{
    // Bytes 1 and 2 are tree markers and 3 is the escape, so all three must be escaped inside
    // token text.
    return c >= 1 && c <= 3;
}

HuffmanLeaf::HuffmanLeaf(const FwAtom &tok) : HuffmanEnt(0, false), token(tok)
{
    const char *t = token;
    int32_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(t); *p; ++p)
        n += needs_escape(*p) ? 2 : 1;
    // dictlen is exactly the byte count WriteTo emits: each escaped byte counts 2, and the empty
    // token counts 2 for its 3,10 pair. For example, "a\x02b" gives 4.
    dictlen = n == 0 ? 2 : n;
}

// This undoes WriteTo: a 3 must be followed by a byte in 10..127, which decodes to that byte minus
// 10, so 3,12 gives 2. On a bad escape or an embedded NUL, *failed is set and a placeholder token
// keeps the tree well-formed.
HuffmanLeaf::HuffmanLeaf(const unsigned char *text, size_t len, bool *failed)
    : HuffmanEnt(0, false), dictlen(0)
{
    std::string out;
    out.reserve(len);
    bool bad = false;
    for (size_t i = 0; i < len && !bad; ++i) {
        unsigned char c = text[i];
        if (c == 3) {
            if (i + 1 >= len || text[i + 1] < 10 || text[i + 1] > 127) {
                bad = true;
                break;
            }
            c = static_cast<unsigned char>(text[++i] - 10);
        }
        out.push_back(static_cast<char>(c));
    }
    // The empty token is written as one escaped NUL; a NUL anywhere else
    // would cut the token short, so it is as illegal as a broken escape.
    if (!bad && len == 2 && text[0] == 3 && text[1] == 10)
        out.clear();
    else if (!bad && out.find('\0') != std::string::npos)
        bad = true;
    if (bad) {
        error(0, 0, "HuffmanLeaf: illegal string");
        *failed = true;
        token = FwAtom("huffleaf_decode_error");
        return;
    }
    token = FwAtom(out.c_str());
}

size_t HuffmanLeaf::WriteTo(unsigned char *out) const
{
    const char *t = token;
    if (!*t) {
        out[0] = 3;
        out[1] = 10;
        return 2;
    }
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(t); *p; ++p) {
        if (needs_escape(*p)) {
            out[n++] = 3;
            out[n++] = static_cast<unsigned char>(*p + 10);
        } else {
            out[n++] = *p;
        }
    }
    return n;
}

HuffmanNode::HuffmanNode(HuffmanEnt *l, HuffmanEnt *r)
    : HuffmanEnt(l->count + r->count, true), left(l), right(r)
{}

HuffmanNode::~HuffmanNode()
{
    delete left;
    delete right;
}

FwHeap::FwHeap(int capacity)
    : capacity_(capacity), keys_(static_cast<size_t>(capacity) + 1),
      values_(static_cast<size_t>(capacity) + 1)
{}

// A 1-based binary min-heap: the parent of slot i is i/2. The new key sifts up only while strictly
// smaller, so an equal key stays below the earlier one. Returns -1 when full.
int FwHeap::Insert(int32_t key, void *value)
{
    if (count_ >= capacity_)
        return -1;
    int i = ++count_;
    while (i > 1 && key < keys_[i / 2]) {
        keys_[i] = keys_[i / 2];
        values_[i] = values_[i / 2];
        i /= 2;
    }
    keys_[i] = key;
    values_[i] = value;
    return 1;
}

// Takes the root, then sifts the last element down from slot 1.
int FwHeap::Remove(int32_t *key, void **value)
{
    if (count_ == 0)
        return -1;
    *key = keys_[1];
    *value = values_[1];
    int32_t k = keys_[count_];
    void *v = values_[count_];
    --count_;
    int i = 1;
    for (;;) {
        int child = 2 * i;
        if (child > count_)
            break;
        // Of two children with equal keys the left one is taken.
        if (child + 1 <= count_ && keys_[child + 1] < keys_[child])
            ++child;
        if (k <= keys_[child])
            break;
        keys_[i] = keys_[child];
        values_[i] = values_[child];
        i = child;
    }
    keys_[i] = k;
    values_[i] = v;
    return 1;
}

// Gives every leaf the path from the root: left is bit 0, right bit 1.
static void assign_codes(HuffmanEnt *ent, std::vector<uint32_t> &bits, int depth)
{
    // bits holds the current path, where bit i is the branch at depth i, least significant first.
    // A leaf copies the used words and masks off the bits past its depth. For example, the path
    // right, left, right gives codelen 3 and code[0] 0b101, which is 5.
    if (ent->node) {
        auto *n = static_cast<HuffmanNode *>(ent);
        bits[static_cast<size_t>(depth) / 32] &= ~(1u << (depth % 32));
        assign_codes(n->left, bits, depth + 1);
        bits[static_cast<size_t>(depth) / 32] |= 1u << (depth % 32);
        assign_codes(n->right, bits, depth + 1);
        return;
    }
    auto *leaf = static_cast<HuffmanLeaf *>(ent);
    leaf->codelen = depth;
    leaf->code.assign(bits.begin(), bits.begin() + (depth + 31) / 32);
    if (depth % 32)
        leaf->code.back() &= (1u << (depth % 32)) - 1;
}

// Each merge adds the merged count to bits_. Every leaf's count is thus added once per node above
// it, which gives the total of count times code length. For counts 5, 2, 1: 1+2=3, then 3+5=8, so
// bits_ is 11, which equals 5*1 + 2*2 + 1*2. With one token no merge runs: the leaf is the root,
// with codelen 0 and an empty code.
HuffmanEncoding::HuffmanEncoding(const std::vector<HuffmanLeaf *> &leaves)
{
    ntokens_ = static_cast<int>(leaves.size());
    if (ntokens_ <= 0)
        return;
    FwHeap heap(ntokens_);
    uint64_t leaves_len = 0;
    for (HuffmanLeaf *leaf : leaves) {
        heap.Insert(leaf->count, leaf);
        leaves_len += static_cast<uint64_t>(leaf->dictlen);
    }
    while (heap.Count() > 1) {
        int32_t k;
        void *l, *r;
        heap.Remove(&k, &l);
        heap.Remove(&k, &r);
        auto *node = new HuffmanNode(static_cast<HuffmanEnt *>(l), static_cast<HuffmanEnt *>(r));
        bits_ += static_cast<uint64_t>(node->count);
        heap.Insert(node->count, node);
    }
    int32_t k;
    void *root;
    heap.Remove(&k, &root);
    root_ = static_cast<HuffmanEnt *>(root);
    // n leaves have n-1 inner nodes, each writing 0x02 and a separator, plus the final 0x01:
    // 2(n-1)+1 = 2n-1 bytes beyond the leaf text.
    treelen_ = leaves_len + 2 * static_cast<uint64_t>(ntokens_) - 1;
    // Sized for the deepest tree n leaves can form, with depth below n.
    std::vector<uint32_t> bits((static_cast<size_t>(ntokens_) + 31) / 32 + 1, 0);
    assign_codes(root_, bits, 0);
}

HuffmanEncoding::~HuffmanEncoding()
{
    delete root_;
}

void HuffmanEncoding::GetLengths(uint64_t *treelen, uint64_t *datalen) const
{
    *treelen = treelen_;
    *datalen = (bits_ + 15) / 8;
}

static size_t write_tree(const HuffmanEnt *ent, unsigned char *out)
{
    if (!ent->node)
        return static_cast<const HuffmanLeaf *>(ent)->WriteTo(out);
    auto *n = static_cast<const HuffmanNode *>(ent);
    size_t len = 0;
    out[len++] = 2;
    len += write_tree(n->left, out + len);
    out[len++] = 1;
    len += write_tree(n->right, out + len);
    return len;
}

// The closing 0x01 is what the decoder's constructor consumes after create_tree.
size_t HuffmanEncoding::WriteToString(unsigned char *buf) const
{
    size_t len = write_tree(root_, buf);
    buf[len++] = 1;
    return len;
}

// *pos is moved past whatever was parsed, even on error. The lookup table is built only when the
// parse succeeded.
HuffmanDecoding::HuffmanDecoding(const unsigned char **pos, size_t len, bool *failed)
    : null_atom_(FwAtom::NULL_ATOM), pos_(*pos), end_(*pos + len), error_(failed)
{
    root_ = create_tree(0);
    if (pos_ < end_)
        ++pos_; // the final 0x01
    else
        *error_ = true;
    *pos = pos_;
    if (*error_)
        return;
    entries_.resize(256);
    create_hd_table(0, 8, root_, 0, 0);
}

HuffmanDecoding::~HuffmanDecoding()
{
    delete root_;
}

HuffmanEnt *HuffmanDecoding::create_tree(int depth)
{
    // The depth bound stops recursion on nested 0x02 bytes. Each error path still returns a leaf,
    // so the caller always gets a tree it can delete.
    if (pos_ >= end_ || depth > kMaxTreeDepth) {
        if (debug_gate())
            herror_func(0, 0, "HuffmanDecoding::create_tree :end of input stream reached");
        *error_ = true;
        return new HuffmanLeaf(FwAtom("huffct_decode_error"));
    }
    if (*pos_ == 2) {
        ++pos_;
        HuffmanEnt *left = create_tree(depth + 1);
        if (*error_ || pos_ >= end_) {
            *error_ = true;
            return left;
        }
        ++pos_; // the separator
        HuffmanEnt *right = create_tree(depth + 1);
        return new HuffmanNode(left, right);
    }
    // Leaf text runs up to the next marker; the marker is left in place for the parent's separator
    // or the final 0x01.
    const unsigned char *start = pos_;
    while (pos_ < end_ && *pos_ != 1 && *pos_ != 2)
        ++pos_;
    if (pos_ >= end_) {
        if (debug_gate())
            herror_func(0, 0, "HuffmanDecoding::create_tree :Unterminated name on input stream");
        *error_ = true;
        return new HuffmanLeaf(FwAtom("huffct_decode_error2"));
    }
    return new HuffmanLeaf(start, static_cast<size_t>(pos_ - start), error_);
}

// Fills the entries of the table at `base` (of `bits` index bits) below
// `ent`, found at relative depth `depth` along `path` (bit i is the branch at
// depth i below the table's start).
void HuffmanDecoding::create_hd_table(size_t base, int bits, const HuffmanEnt *ent, int depth, uint32_t path)
{
    if (!ent->node) {
        auto leaf = static_cast<uint32_t>(leaves_.size());
        leaves_.push_back(static_cast<const HuffmanLeaf *>(ent));
        for (uint32_t hi = 0; hi < (1u << (bits - depth)); ++hi)
            entries_[base + (path | hi << depth)] = {leaf, static_cast<uint8_t>(depth)};
        return;
    }
    // The code continues past this table: a 16-entry subtable is appended, and its entry's len,
    // depth+1, exceeds bits, which marks an indirection.
    if (depth == bits) {
        size_t sub = entries_.size();
        entries_.resize(sub + 16);
        entries_[base + path] = {static_cast<uint32_t>(sub), static_cast<uint8_t>(depth + 1)};
        create_hd_table(sub, 4, ent, 0, 0);
        return;
    }
    auto *n = static_cast<const HuffmanNode *>(ent);
    create_hd_table(base, bits, n->left, depth + 1, path);
    create_hd_table(base, bits, n->right, depth + 1, path | 1u << depth);
}

// Reads 8 bits and follows indirections 4 bits at a time, then gives back the bits the code did
// not use. Code 101 reads 8 bits, finds len 3, and un-reads 5. Entries with len 0, which come from
// a root leaf, and failed reads decode to the null atom.
const FwAtom &HuffmanDecoding::DecodeFromStream(BitStreamRd &in) const
{
    if (in.AtEnd())
        return null_atom_;
    size_t base = 0;
    int bits = 8;
    int idx = in.ReadBits(bits);
    if (idx < 0)
        return null_atom_;
    hd_entry e = entries_[base + static_cast<size_t>(idx)];
    while (e.len > bits) {
        base = e.target;
        bits = 4;
        idx = in.ReadBits(bits);
        if (idx < 0)
            return null_atom_;
        e = entries_[base + static_cast<size_t>(idx)];
    }
    in.UnRead(bits - e.len);
    return e.len == 0 ? null_atom_ : leaves_[e.target]->token;
}
