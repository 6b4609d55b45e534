// The bounds of a read: the iteration counts, the number of bags and the
// size of a file. Each file here is sound but for the one thing its row
// names, so only that bound can refuse it; the file at the bound itself is
// read. The files are built with the TLS library's own PKCS#12 calls, apart
// from the code under test.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <memory>

#include "cert/tool_certs.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/p12/p12_test_support.h"

namespace {

struct Pkcs12Free {
    void operator()(PKCS12 *p12) const { PKCS12_free(p12); }
};

// What a built file holds: a certificate safe of `certs` bags of the same
// self-signed certificate, the first carrying the key's id and an attribute
// of no meaning to the reader of `padding` bytes; a safe with the shrouded
// key; the MAC.
struct Shape {
    int certs = 1;
    size_t padding = 0;
    int key_iterations = 1;
    int mac_iterations = 1;
};

const char kPassword[] = "abcd";

class P12Bounds : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tool = new ToolP12;
        cert_pem = new std::string(tool->root("bounds", test_key("ec"), "/CN=bounds"));
    }
    static void TearDownTestSuite()
    {
        delete cert_pem;
        delete tool;
    }

    static Bytes build(const Shape &shape)
    {
        BIO *in = BIO_new_file(cert_pem->c_str(), "r");
        X509Ptr cert(in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr);
        BIO_free(in);
        PkeyPtr key = read_key(test_key("ec"));
        if (!cert || !key) {
            ADD_FAILURE() << "no certificate or key";
            return {};
        }
        const unsigned char id[] = {'k', '1'};
        STACK_OF(PKCS12_SAFEBAG) *cert_bags = nullptr, *key_bags = nullptr;
        bool ok = true;
        for (int i = 0; i < shape.certs && ok; ++i) {
            PKCS12_SAFEBAG *bag = PKCS12_add_cert(&cert_bags, cert.get());
            ok = bag != nullptr;
            if (ok && i == 0) {
                Bytes padding(shape.padding, 0x5a);
                ok = PKCS12_add_localkeyid(bag, const_cast<unsigned char *>(id), sizeof id) == 1 &&
                     (padding.empty() ||
                      PKCS12_add1_attr_by_txt(bag, "1.3.6.1.4.1.99999.7", V_ASN1_OCTET_STRING, padding.data(),
                                              static_cast<int>(padding.size())) == 1);
            }
        }
        PKCS12_SAFEBAG *key_bag = ok ? PKCS12_add_key(&key_bags, key.get(), 0, shape.key_iterations,
                                                      NID_pbe_WithSHA1And3_Key_TripleDES_CBC, kPassword)
                                     : nullptr;
        ok = key_bag && PKCS12_add_localkeyid(key_bag, const_cast<unsigned char *>(id), sizeof id) == 1;
        STACK_OF(PKCS7) *safes = nullptr;
        // -1: plain data safes; the key bag is encrypted on its own.
        ok = ok && PKCS12_add_safe(&safes, cert_bags, -1, 0, nullptr) == 1 &&
             PKCS12_add_safe(&safes, key_bags, -1, 0, nullptr) == 1;
        std::unique_ptr<PKCS12, Pkcs12Free> p12(ok ? PKCS12_add_safes(safes, 0) : nullptr);
        sk_PKCS12_SAFEBAG_pop_free(cert_bags, PKCS12_SAFEBAG_free);
        sk_PKCS12_SAFEBAG_pop_free(key_bags, PKCS12_SAFEBAG_free);
        sk_PKCS7_pop_free(safes, PKCS7_free);
        unsigned char *der = nullptr;
        int len =
            p12 && PKCS12_set_mac(p12.get(), kPassword, -1, nullptr, 0, shape.mac_iterations, EVP_sha1()) == 1
                ? i2d_PKCS12(p12.get(), &der)
                : -1;
        Bytes out(der, der + (len > 0 ? len : 0));
        OPENSSL_free(der);
        EXPECT_GT(len, 0) << "the TLS library could not build the file";
        return out;
    }

    // A file of exactly size bytes: the padding is grown or shrunk by what
    // the file misses until the lengths of the encoding settle.
    static Bytes build_of_size(size_t size)
    {
        Shape shape;
        for (int round = 0; round < 4; ++round) {
            Bytes file = build(shape);
            if (file.size() == size || file.empty())
                return file;
            shape.padding += size - file.size();
        }
        ADD_FAILURE() << "no file of " << size << " bytes";
        return {};
    }

    static int read(const Bytes &file, p12__contents &out, fwString &text)
    {
        return p12__read(file.data(), file.size(), kPassword, out, text);
    }

    inline static ToolP12 *tool = nullptr;
    inline static std::string *cert_pem = nullptr;
};

// The count bounds both derivations: the MAC's key and a shrouded key's.
// A count one above would keep a read busy only a second here, but the
// bound is what stops a file that asks for billions.
TEST_F(P12Bounds, IterationCountsAboveTheBoundAreRefused)
{
    const int bound = 1 << 20;
    struct Row {
        const char *what;
        Shape shape;
        int rc;
        const char *text;
    } rows[] = {
        {"MAC at the bound", {.mac_iterations = bound}, 0, ""},
        {"MAC above", {.mac_iterations = bound + 1}, -1, "Corrupted PKCS#12 file"},
        {"key above",
         {.key_iterations = bound + 1},
         -1,
         "Failed to create RSA key from bag (shrouded PKCS#8)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        p12__contents contents;
        fwString text("left over");
        EXPECT_EQ(read(build(row.shape), contents, text), row.rc);
        EXPECT_STREQ(text.getstr(), row.text);
        EXPECT_EQ(contents.keys.size(), row.rc == 0 ? 1u : 0u);
    }
}

// The bags of every safe count together: 1,024 certificates with the key's
// bag in the next safe are one too many.
TEST_F(P12Bounds, MoreThan1024BagsAreRefused)
{
    struct Row {
        int certs;
        int rc;
    } rows[] = {{1023, 0}, {1024, -1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.certs);
        p12__contents contents;
        fwString text;
        EXPECT_EQ(read(build({.certs = row.certs}), contents, text), row.rc);
        EXPECT_STREQ(text.getstr(), row.rc == 0 ? "" : "Failed to decode PKCS#12 safe contents");
        EXPECT_EQ(contents.certs.size(), row.rc == 0 ? size_t(row.certs) : 0u);
    }
}

// A file of 16 MiB is read by both readers of files; one byte more is not,
// though it is the same sound file.
TEST_F(P12Bounds, FilesOver16MiBAreRefused)
{
    const size_t limit = size_t(16) << 20;
    for (const size_t size : {limit, limit + 1}) {
        SCOPED_TRACE(size);
        const bool fits = size == limit;
        Bytes file = build_of_size(size);
        ASSERT_EQ(file.size(), size);
        std::string path = write_file(tool->dir(), "big.p12", file);

        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        fwKeyHolder *holder = fwpkcs12_fromfile(f, kPassword);
        fclose(f);
        EXPECT_EQ(holder != nullptr, fits);
        if (holder)
            fwFreePKobj(holder);

        fwString text;
        EXPECT_EQ(ReplacePassword_2PKCS12_file_with_passwd_check(path.c_str(), kPassword, "efgh", text),
                  fits ? 0 : -1);
        EXPECT_STREQ(text.getstr(),
                     fits ? "Your password was replaced successfully" : "Couldn't read from file");
    }
}

} // namespace
