// Certificate lists and the chain buffer.
#include <gtest/gtest.h>

#include "cert/cert_test_support.h"
#include "cert/x509/fwCerts.h"
#include "cert/x509/x509_test_support.h"
#include "support/captured_lines.h"

namespace {

// The byte constructor accepts DER or PEM, as the PEM member below shows.
fwCert *new_cert(const Bytes &der)
{
    return new fwCert(der.data(), static_cast<unsigned>(der.size()));
}

// SEQUENCE of the concatenated members.
Bytes sequence_of(const std::vector<Bytes> &members)
{
    Bytes content;
    for (const Bytes &member : members)
        content.insert(content.end(), member.begin(), member.end());
    Bytes out = {0x30};
    size_t n = content.size();
    // Short-form length below 128. Otherwise long form: 0x80 or'ed with the octet count, then the
    // length big-endian. For example, 300 content bytes give 30 82 01 2C.
    if (n < 128) {
        out.push_back(static_cast<unsigned char>(n));
    } else {
        Bytes len;
        // Inserting at the front builds the length octets most significant first.
        for (; n; n >>= 8)
            len.insert(len.begin(), static_cast<unsigned char>(n & 0xff));
        out.push_back(static_cast<unsigned char>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes chain_of(fwCerts *certs)
{
    // The first call with no buffer returns the size needed; a negative value means the list is
    // refused. The second call must write exactly that many bytes.
    int len = fwCerts_2buf(certs, nullptr, 0);
    if (len < 0)
        return {};
    Bytes buf(static_cast<size_t>(len));
    EXPECT_EQ(fwCerts_2buf(certs, reinterpret_cast<char *>(buf.data()), len), len);
    return buf;
}

TEST(CertChain, WritesAndReadsBack)
{
    const Pki &pki = Pki::get();
    fwCerts certs(1);
    certs.Add(new_cert(pki.leaf));
    certs.Add(new_cert(pki.p256));
    certs.Add(new_cert(pki.root));
    // Three added certificates give Count 3 but Size 11, while the list read back below has Size
    // 3.
    EXPECT_EQ(certs.Count(), 3);
    EXPECT_EQ(certs.Size(), 11);

    Bytes chain = chain_of(&certs);
    EXPECT_EQ(hex(chain), hex(sequence_of({pki.leaf, pki.p256, pki.root})));
    // A buffer one byte short is refused with -1.
    EXPECT_EQ(
        fwCerts_2buf(&certs, reinterpret_cast<char *>(chain.data()), static_cast<int>(chain.size()) - 1), -1);

    fwCerts *back =
        fwCerts_buf2Certs(reinterpret_cast<const char *>(chain.data()), static_cast<int>(chain.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(*back->Get(i) == *certs.Get(i)) << i;
    // The lookup returns the list's own slot pointer, not a copy.
    EXPECT_EQ(back->GetBySubjectDN(*certs.Get(1)->Subject()), back->Get(1));
    fwCerts_Free(back);

    // A member read from PEM is written as its DER.
    fwCerts from_pem(0);
    Bytes root_pem = read_file(pki.root_pem);
    from_pem.Add(new_cert(root_pem));
    // Though the certificate was built from PEM text, the chain holds its DER.
    EXPECT_EQ(hex(chain_of(&from_pem)), hex(sequence_of({pki.root})));

    // Slots after the first empty one are not written.
    certs.Del(1);
    // Slot 1 is empty, so the root still held in slot 2 is not written.
    EXPECT_EQ(hex(chain_of(&certs)), hex(sequence_of({pki.leaf})));
    fwCerts empty(0);
    // An empty list writes an empty SEQUENCE, 30 00.
    EXPECT_EQ(hex(chain_of(&empty)), "3000");
    EXPECT_EQ(fwCerts_2buf(nullptr, nullptr, 0), -1);
}

// The list printouts: a count line, then every occupied slot's certificate
// with one more tab, each followed by an empty line.
TEST(CertList, Printouts)
{
    UtcZone utc;
    const Pki &pki = Pki::get();
    fwCerts certs(0);
    certs.Add(new_cert(pki.root));
    certs.Add(new_cert(pki.leaf));
    certs.Add(new_cert(pki.p256));
    certs.Del(1); // a gap is skipped
    const std::string root = "\t\tSubject: O=Example,CN=Test Root\n",
                      p256 = "\t\tSubject: O=Example,CN=Test P-256 CA\n";
    struct Case {
        const char *title;
        std::string want;
    } cases[] = {
        {"Chain", "\tChain: 2 certificates\n" + root + "\n" + p256 + "\n"},
        {nullptr, "\t2 certificates\n" + root + "\n" + p256 + "\n"},
    };
    for (const Case &c : cases) {
        // Printed once to a file and once to a null file. A null title drops the "Chain: " prefix.
        EXPECT_EQ(file_text([&](FILE *f) { certs.Fprint(f, c.title, fwCERT_SUBJECT_ONLY, 1); }), c.want);
        EXPECT_EQ(file_text([&](FILE *f) { certs.Fprint(f, c.title, fwCERT_SUBJECT_ONLY, 1); }, true),
                  c.want);
    }

    struct DebugCase {
        const char *title;
        std::vector<std::string> want;
    } debug_cases[] = {
        {"Chain",
         {"Chain: 2 certificates\n", "Subject: O=Example,CN=Test Root\n\n",
          "Subject: O=Example,CN=Test P-256 CA\n\n"}},
        {nullptr,
         {"2 certificates\n", "Subject: O=Example,CN=Test Root\n\n",
          "Subject: O=Example,CN=Test P-256 CA\n\n"}},
    };
    for (const DebugCase &c : debug_cases) {
        CapturedLines lines;
        certs.Herror(c.title, fwCERT_SUBJECT_ONLY);
        EXPECT_EQ(lines.all(), c.want);
        lines.clear();
        // With debug printing off, the same call must leave nothing captured.
        dodebugprt = 0;
        certs.Herror(c.title, fwCERT_SUBJECT_ONLY);
        EXPECT_TRUE(lines.all().empty());
    }
}

TEST(CertChain, RefusedBuffers)
{
    const Pki &pki = Pki::get();
    ToolCerts tool;
    // An extension of 5000 bytes makes a certificate beyond the member limit.
    Bytes big = tool.self_signed(test_key("rsa1024"), "/CN=big", {"1.2.3.9=DER:" + std::string(10000, 'a')});
    // Guards that the over-limit case really exceeds 4096 bytes.
    ASSERT_GT(big.size(), 4096u);
    struct Case {
        const char *what;
        std::vector<Bytes> members;
        std::string tail;
    } cases[] = {
        {"a member over 4096 bytes", {pki.root, big}, ""},
        {"a DSA member", {pki.root, pki.dsa}, ""},
        {"a byte after the sequence", {pki.root}, std::string(1, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fwCerts certs(0);
        for (const Bytes &der : c.members)
            certs.Add(new_cert(der));
        // The writer takes any member that decodes; only the reader refuses.
        Bytes chain = chain_of(&certs);
        // The written chain is the SEQUENCE of every member's DER, even for members the reader
        // will refuse.
        EXPECT_EQ(hex(chain), hex(sequence_of(c.members)));
        ASSERT_FALSE(chain.empty());
        chain.insert(chain.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(
            fwCerts_buf2Certs(reinterpret_cast<const char *>(chain.data()), static_cast<int>(chain.size())),
            nullptr);
    }
    EXPECT_EQ(fwCerts_buf2Certs(nullptr, 4), nullptr);

    // A member is read from exactly its own DER: not a certificate in PEM
    // text behind a sequence header, nor a value of another type.
    Bytes pem = read_file(pki.root_pem);
    // A SEQUENCE header with a two-byte length wraps the PEM text, so the bytes parse as a TLV
    // whose content is not DER.
    Bytes pem_member = {0x30, 0x82, static_cast<unsigned char>(pem.size() >> 8),
                        static_cast<unsigned char>(pem.size() & 0xff)};
    pem_member.insert(pem_member.end(), pem.begin(), pem.end());
    for (const Bytes &chain :
         {sequence_of({pki.root, pem_member}), sequence_of({pki.root, unhex("020100")})}) {
        EXPECT_EQ(
            fwCerts_buf2Certs(reinterpret_cast<const char *>(chain.data()), static_cast<int>(chain.size())),
            nullptr);
    }

    // A member whose bytes are no certificate is not written.
    fwCerts certs(0);
    certs.Add(new_cert(pki.root));
    // Dropping the last byte makes the second member fail to decode, so the whole write returns
    // -1.
    Bytes cut(pki.root.begin(), pki.root.end() - 1);
    certs.Add(new_cert(cut));
    EXPECT_FALSE(certs.Get(1)->OK());
    EXPECT_EQ(fwCerts_2buf(&certs, nullptr, 0), -1);
}

} // namespace
