#include "base/set/EncodeSet.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/debug/debug.h"
#include "base/set/FwAtom.h"
#include "base/set/FwScope.h"
#include "base/set/fwset.h"
#include "base/set/internal/BitStream.h"
#include "base/set/internal/Huffman.h"
#include "base/set/sio.h"

namespace {

// The OPEN and CLOSE tokens: one-byte texts 0x01 and 0x02.
const char kOpenText[] = "\x01";
const char kCloseText[] = "\x02";

// The token walk of the encoder: OPEN, name, (attribute name, value)..., CLOSE,
// or the bare name of a set already sent.
class TokenWalk {
public:
    TokenWalk(FwScope *scope, const FwAtom &open, const FwAtom &close)
        : scope_(scope), open_(open), close_(close)
    {}
    ~TokenWalk()
    {
        // Leaves not yet handed to a code tree.
        if (!handed_over_)
            for (HuffmanLeaf *leaf : owned_)
                delete leaf;
    }
    TokenWalk(const TokenWalk &) = delete;
    TokenWalk &operator=(const TokenWalk &) = delete;

    bool walk(fwset *set);
    std::vector<HuffmanLeaf *> heap_order() const;
    const std::vector<HuffmanLeaf *> &sequence() const { return sequence_; }
    size_t total() const { return sequence_.size(); }
    void hand_over() { handed_over_ = true; }

private:
    bool emit(const FwAtom &token);
    // A name that is the OPEN or CLOSE token would be read back as structure.
    bool emit_name(const FwAtom &token) { return token != open_ && token != close_ && emit(token); }

    FwScope *scope_;
    const FwAtom &open_;
    const FwAtom &close_;
    std::unordered_map<uintptr_t, HuffmanLeaf *> leaves_; // by token identity
    std::vector<HuffmanLeaf *> sequence_;
    std::vector<HuffmanLeaf *> owned_; // in order of first appearance
    bool handed_over_ = false;
};

bool TokenWalk::emit(const FwAtom &token)
{
    HuffmanLeaf *&leaf = leaves_[token.Identity()];
    if (leaf) {
        if (leaf->count == INT32_MAX)
            return false;
        leaf->count++;
    } else {
        leaf = new HuffmanLeaf(token);
        owned_.push_back(leaf);
        leaf->count = 1;
    }
    sequence_.push_back(leaf);
    return true;
}

// The order in which the leaves enter the code tree's heap decides between
// equal counts, and so the exact bytes. It is the order in which a table of
// 5000 (rounded up: 8192) buckets keyed by token identity would yield them:
// by bucket, the key mixed as k + (k >> 16), and within a bucket by first
// appearance. Sorting gives that order without making and walking such a
// table, which would cost more than the whole walk of a small set.
std::vector<HuffmanLeaf *> TokenWalk::heap_order() const
{
    constexpr unsigned int kBuckets = 8192;
    auto bucket = [](const HuffmanLeaf *leaf) {
        auto k = static_cast<intptr_t>(leaf->token.Identity());
        return static_cast<unsigned int>(k + (k >> 16)) & (kBuckets - 1);
    };
    std::vector<HuffmanLeaf *> order = owned_;
    std::stable_sort(order.begin(), order.end(),
                     [&](const HuffmanLeaf *a, const HuffmanLeaf *b) { return bucket(a) < bucket(b); });
    return order;
}

// A set goes as a reference only when the decoder, which resolves names in
// the same scope, would find this very set under its name.
bool TokenWalk::walk(fwset *set)
{
    const FwAtom &name = set->getnamea();
    bool named = *static_cast<const char *>(name) != '\0';
    if (named && scope_->Get(name.Identity()) == set)
        return emit_name(name);
    if (!emit(open_) || !emit_name(named ? name : FwAtom::EMPTY_STRING_ATOM) || scope_->Push(set) < 0)
        return false;
    if (fwattrlist *l = set->getattrlist()) {
        for (fwattrnode *n = l->head; n; n = n->next) {
            fwset *value = n->value;
            if (!value || static_cast<const char *>(n->name)[0] == '_')
                continue;
            if (!emit_name(n->name) || !walk(value))
                return false;
        }
    }
    scope_->Pop();
    if (!emit(close_))
        return false;
    if (named && scope_->Add(name.Identity(), set) < 0) {
        fwset *top = scope_->GetTop();
        error(0, 0, "ERROR: Cannot define <%s::%s>", top ? top->getname() : "", set->getname());
        return false;
    }
    return true;
}

void write_code(BitStreamWr &out, const HuffmanLeaf *leaf)
{
    int left = leaf->codelen;
    size_t word = 0;
    while (left > 32) {
        out.WriteBits(leaf->code[word++], 32);
        left -= 32;
    }
    if (left > 0)
        out.WriteBits(leaf->code[word], left);
}

} // namespace

unsigned char *EncodeFwsetDo(fwset *set, int *len, int verbose, fwset *, FwScope *scope, const FwAtom &open,
                             const FwAtom &close)
{
    TokenWalk walk(scope, open, close);
    if (!set || !walk.walk(set))
        return nullptr;
    walk.hand_over();
    HuffmanEncoding code(walk.heap_order());
    // A tree of one token has a code of no bits, which no decoder can read.
    if (!code.Ok() || code.NumTokens() < 2)
        return nullptr;
    uint64_t treelen, datalen;
    code.GetLengths(&treelen, &datalen);
    uint64_t total = treelen + 4 + datalen;
    if (total > INT_MAX || datalen > UINT32_MAX)
        return nullptr;
    if (verbose) {
        printf("total tokens are : %d\n", static_cast<int>(walk.total()));
        printf("total unique tokens are : %d\n", code.NumTokens());
        printf("encoded tree len is %d encode data len is %d\n", static_cast<int>(treelen),
               static_cast<int>(datalen));
    }
    auto *buf = static_cast<unsigned char *>(malloc(total));
    if (!buf)
        return nullptr;
    if (code.WriteToString(buf) != treelen) {
        error(0, 0, "Bug !!: treelen checksum error \n");
        free(buf);
        return nullptr;
    }
    unsigned char *p = buf + treelen;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(datalen >> (8 * i));
    BitStreamWr out(p + 4, datalen);
    for (const HuffmanLeaf *leaf : walk.sequence())
        write_code(out, leaf);
    out.WriteBits(0, 8);
    out.Flush();
    if (out.Overflowed() || out.GetLenInBytes() > datalen + 4) {
        error(0, 0, "Bug !!: datalen checksum error \n");
        free(buf);
        return nullptr;
    }
    *len = static_cast<int>(total);
    return buf;
}

unsigned char *EncodeFwset(fwset *set, int *len, int verbose, fwset *names)
{
    fwset_lock();
    FwScope *scope = sio_namesp(nullptr, names, 0);
    FwAtom open(kOpenText), close(kCloseText);
    unsigned char *buf = EncodeFwsetDo(set, len, verbose, names, scope, open, close);
    cs_stack_destroy(scope);
    fwset_unlock();
    return buf;
}

void FreeEncodedSet(unsigned char *buf)
{
    free(buf);
}

namespace {

class SetDecoder {
public:
    SetDecoder(const HuffmanDecoding &code, BitStreamRd &in, FwScope *scope)
        : code_(code), in_(in), scope_(scope), open_(kOpenText), close_(kCloseText)
    {}
    fwset *value();

private:
    fwset *fail_popped(fwset *set)
    {
        scope_->Pop();
        fwset_destroy(set);
        return nullptr;
    }

    const HuffmanDecoding &code_;
    BitStreamRd &in_;
    FwScope *scope_;
    FwAtom open_;
    FwAtom close_;
};

// Reads one value; the recursion is bounded by the scope's depth.
fwset *SetDecoder::value()
{
    const FwAtom &tok = code_.DecodeFromStream(in_);
    if (tok.IsNull()) {
        error(0, 0, "DecodeFwSet: premature end");
        return nullptr;
    }
    if (tok != open_) {
        if (tok == close_) {
            error(0, 0, "Illegal token in stream\n");
            return nullptr;
        }
        if (fwset *def = scope_->Get(tok.Identity()))
            return def;
        fwset *top = scope_->GetTop();
        error(0, 0, "DecodeFwSet:scope error <%s::%s> unfound", top ? top->getname() : "",
              static_cast<const char *>(tok));
        return new fwset(tok, nullptr, 0);
    }
    const FwAtom &name = code_.DecodeFromStream(in_);
    if (name.IsNull()) {
        error(0, 0, "DecodeFwSet: premature end");
        return nullptr;
    }
    if (name == open_ || name == close_) {
        error(0, 0, "Illegal token in stream\n");
        return nullptr;
    }
    auto *set = new fwset(name, nullptr, 0);
    if (scope_->Push(set) < 0) {
        fwset_destroy(set);
        return nullptr;
    }
    for (;;) {
        const FwAtom &attr = code_.DecodeFromStream(in_);
        if (attr == close_)
            break;
        if (attr == open_) {
            error(0, 0, "Illegal token in stream\n");
            return fail_popped(set);
        }
        if (attr.IsNull()) {
            error(0, 0, "DecodeFwSet: premature end");
            return fail_popped(set);
        }
        fwset *v = value();
        if (!v)
            return fail_popped(set);
        if (set->append(attr, v) != 0) {
            error(0, 0, "ERROR: Cannot add  <%s> to <%s>", static_cast<const char *>(attr), set->getname());
            return fail_popped(set);
        }
    }
    if (scope_->Pop() < 0) {
        fwset_destroy(set);
        return nullptr;
    }
    if (*set->getname() == '\0')
        return set;
    if (scope_->Add(name.Identity(), set) < 0) {
        fwset *top = scope_->GetTop();
        error(0, 0, "ERROR: Cannot define <%s::%s>", top ? top->getname() : "", set->getname());
        fwset_destroy(set);
        return nullptr;
    }
    return set;
}

} // namespace

fwset *DecodeFwset(const unsigned char *buf, int len, fwset *names)
{
    if (!buf || len == 0)
        return nullptr;
    if (len < 4) {
        error(0, 0, "DecodeFwSet : buffer too short (%d)", len);
        return nullptr;
    }
    const unsigned char *pos = buf;
    bool bad = false;
    fwset_lock();
    HuffmanDecoding code(&pos, static_cast<size_t>(len) - 4, &bad);
    fwset *result = nullptr;
    if (bad) {
        error(0, 0, "DecodeFwSet: Dictionary error");
    } else {
        uint64_t treelen = static_cast<uint64_t>(pos - buf);
        uint64_t datalen = static_cast<uint64_t>(pos[0]) | static_cast<uint64_t>(pos[1]) << 8 |
                           static_cast<uint64_t>(pos[2]) << 16 | static_cast<uint64_t>(pos[3]) << 24;
        if (treelen + 4 + datalen > static_cast<uint64_t>(len)) {
            error(0, 0, "DecodeFwSet : buffer length checksum failed");
        } else {
            BitStreamRd in(pos + 4, datalen);
            FwScope *scope = sio_namesp(nullptr, names, 0);
            SetDecoder dec(code, in, scope);
            result = dec.value();
            cs_stack_destroy(scope);
            // A predefined set named by the whole stream gets a hold for the
            // caller, who releases any result once.
            if (result && result->getcount() > 0)
                fwset_save(result);
        }
    }
    fwset_unlock();
    return result;
}
