// The operations every ASN.1 type shares: printing and the decode and
// encode steps over the TLS library's templates.
#include <openssl/err.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_type.h"
#include "cert/asn1/internal/asn1_debug.h"
#include "crypto/util/ossl_owner.h"

// A null file means standard output, so Print never writes through a null FILE.
fwAsnPrinter::fwAsnPrinter(FILE *file) : file_(file ? file : stdout), at_start_(true) {}

// With no file, text is gathered into line_ and sent out one debug line per line of text.
fwAsnPrinter::fwAsnPrinter() : file_(nullptr), at_start_(true) {}

// A last line that lacks a line end is still sent out as a debug line here.
fwAsnPrinter::~fwAsnPrinter()
{
    if (!file_ && !line_.empty())
        ASN_DEBUG("%s", line_.c_str());
}

void fwAsnPrinter::put(const char *text, size_t len)
{
    if (len == 0)
        return;
    // at_start_ records whether the last byte written was a line end; EndLine relies on it. An
    // empty write leaves it unchanged.
    at_start_ = text[len - 1] == '\n';
    if (file_) {
        fwrite(text, 1, len, file_);
        return;
    }
    // Debug lines: each line of text is one line, without its line end.
    for (size_t i = 0; i < len; ++i) {
        if (text[i] != '\n') {
            line_ += text[i];
            continue;
        }
        ASN_DEBUG("%s", line_.c_str());
        line_.clear();
    }
}

void fwAsnPrinter::Indent(int level)
{
    // The array holds 40 tabs plus its terminating NUL, so sizeof tabs - 1 is 40.
    static const char tabs[] =
        "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    size_t n = level < 0 ? 0 : static_cast<size_t>(level);
    // A negative level gives no tabs, and a level above 40 is capped: level 45 writes 40 tabs.
    put(tabs, n < sizeof tabs - 1 ? n : sizeof tabs - 1);
}

void fwAsnPrinter::Puts(const char *text)
{
    if (text)
        put(text, strlen(text));
}

void fwAsnPrinter::Printf(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length the full text would have, so anything longer is cut to the 511
    // bytes that fit before the NUL; for example, n = 600 writes 511.
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0)
        put(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void fwAsnPrinter::EndLine()
{
    if (!at_start_)
        put("\n", 1);
}

fwAsnType::~fwAsnType() = default;

fwAsnType *fwAsnType::GetType(const char *name)
{
    return name && strcmp(name, TypeName()) == 0 ? this : nullptr;
}

void fwAsnType::Herror(int indent) const
{
    // Nothing is built or printed unless herror__gate returns true.
    if (!herror__gate())
        return;
    fwAsnPrinter out;
    PrintValue(out, indent);
}

void fwAsnType::Print(FILE *file, int indent) const
{
    fwAsnPrinter out(file);
    PrintValue(out, indent);
}

ASN1_VALUE *fwAsnType::DecodeItem(const ASN1_ITEM *item, const char *type, fwAsnReadBuf &in, int &consumed)
{
    const unsigned char *start = in.Data();
    const unsigned char *p = start;
    long len = static_cast<long>(in.Remaining());
    // Clears the error queue first, so the failure report sees only the errors from this decode.
    ERR_clear_error();
    ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, len, item);
    if (!v) {
        fwasn__decode_failed(item, type, start, len, in.Offset());
        return nullptr;
    }
    // d2i moved p past exactly the bytes it read, so the window and consumed grow by that amount;
    // on failure neither is touched.
    in.Skip(static_cast<size_t>(p - start));
    consumed += static_cast<int>(p - start);
    return v;
}

ASN1_VALUE *fwAsnType::DecodeContent(const ASN1_ITEM *item, const char *type, unsigned char identifier,
                                     fwAsnReadBuf &in, int len, int &consumed)
{
    // A length that is negative or runs past the window fails before any bytes are copied.
    if (len < 0 || static_cast<size_t>(len) > in.Remaining()) {
        ASN_DEBUG("%s::BDecContent: attempt to decoded length failed", type);
        return nullptr;
    }
    // The content behind a header of its own, so the template reads it as
    // a whole value.
    std::vector<unsigned char> whole(static_cast<size_t>(len) + 8);
    unsigned char *w = whole.data();
    // The low five bits give the tag number, the top two give the class, and bit 0x20 marks a
    // constructed encoding.
    ASN1_put_object(&w, (identifier & V_ASN1_CONSTRUCTED) ? 1 : 0, len, identifier & 0x1f, identifier & 0xc0);
    size_t header = static_cast<size_t>(w - whole.data());
    if (len > 0)
        memcpy(w, in.Data(), static_cast<size_t>(len));
    fwAsnReadBuf content(whole.data(), header + static_cast<size_t>(len));
    int read = 0;
    ASN1_VALUE *v = DecodeItem(item, type, content, read);
    // Bytes left over mean the template read fewer than len content octets, so the value is
    // rejected and the caller's window stays where it was.
    if (v && content.Remaining() != 0) {
        ASN_DEBUG("%s::BDecContent ERROR - Length discrepancy on sequence. offset = %d", type,
                  static_cast<int>(in.Offset()));
        // The value's type is known here only by its item, which frees it.
        ASN1_item_free(v, item);
        return nullptr;
    }
    if (v) {
        // The caller's window held only the content, so it moves by len and not by header + len.
        in.Skip(static_cast<size_t>(len));
        consumed += len;
    }
    return v;
}

int fwAsnType::EncodeItem(const ASN1_VALUE *value, const ASN1_ITEM *item, const char *type, hvBinBuf &out,
                          bool content_only)
{
    unsigned char *encoded = nullptr;
    // ASN1_item_i2d allocates the encoding; der owns it and frees it on every return.
    int n = ASN1_item_i2d(value, &encoded, item);
    OsslBytes<unsigned char> der(encoded);
    // On failure the error queue is cleared and out is left unchanged.
    if (n <= 0) {
        ERR_clear_error();
        ASN_DEBUG("%s::BEncContent: attempt to encoded %s Content failed", type, item->sname);
        return -1;
    }
    long skip = 0;
    // ASN1_get_object reads the header to find where the content starts. For example, 30 03 02 01
    // 05 gives skip 2, so 02 01 05 is prepended and 3 is returned.
    if (content_only) {
        const unsigned char *p = der.get();
        long clen = 0;
        int tag = 0, cls = 0;
        ASN1_get_object(&p, &clen, &tag, &cls, n);
        skip = p - der.get();
    }
    out.Prepend(der.get() + skip, static_cast<uint32_t>(n - skip));
    return n - static_cast<int>(skip);
}
