// Names against the openssl tool: the DER of a parsed text equals the
// subject of "openssl req -new -subj" (string_mask = default, multi-valued
// RDNs), and the text of a certificate's subject equals what
// "openssl x509 -subject -nameopt RFC2253" prints.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>
#include <utility>
#include <vector>

#include "cert/cert_test_support.h"
#include "cert/dn/fwdn.h"
#include "support/temp_dir.h"

namespace {

// "/O=site1/CN=gw1" for "CN=gw1,O=site1": the root first, RDN by RDN,
// with the tool's names where its keywords differ.
std::string subj_of(std::string text)
{
    // A keyword is renamed only where an attribute starts (at the front, or after ',' or '+'), and
    // only at its first match.
    for (auto [ours, theirs] : {std::pair<std::string, std::string>{"Email=", "emailAddress="},
                                {"STREET=", "street="},
                                {"T=", "title="}}) {
        size_t at = text.find(ours);
        if (at != std::string::npos && (at == 0 || text[at - 1] == ',' || text[at - 1] == '+'))
            text.replace(at, ours.size(), theirs);
    }
    // The split is on every comma, so '+' stays within an RDN and escaped commas are not handled.
    std::vector<std::string> rdns;
    size_t start = 0, comma;
    while ((comma = text.find(',', start)) != std::string::npos) {
        rdns.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    rdns.push_back(text.substr(start));
    std::string subj;
    // The RDNs are joined in reverse: for example "CN=gw1,O=site1" splits into "CN=gw1" and
    // "O=site1" and comes out as "/O=site1/CN=gw1".
    for (auto it = rdns.rbegin(); it != rdns.rend(); ++it)
        subj += "/" + *it;
    return subj;
}

class DnOpenssl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The config only names an empty dn section, so the subject comes wholly from -subj; one
        // P-256 key serves every request.
        config_ = dir_.write("req.cnf", "[req]\ndistinguished_name = dn\nstring_mask = default\n[dn]\n");
        CommandResult r = run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                              dir_.file("key.pem") + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // The subject of a request or certificate (PEM) made by the tool.
    std::string made_subject_der(const std::string &args)
    {
        // With -x509 in the arguments the output is read as a certificate, otherwise as a request;
        // any failure gives "", which makes the comparison fail.
        std::string out = dir_.file("made.pem");
        CommandResult r = run("openssl req -new -config " + config_ + " -key " + dir_.file("key.pem") + " " +
                              args + " -out " + out + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        FILE *f = fopen(out.c_str(), "r");
        if (!f)
            return "";
        std::string der;
        X509_NAME *name = nullptr;
        if (args.find("-x509") != std::string::npos) {
            X509 *cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
            // The subject belongs to the certificate freed on the next line, so a copy is kept.
            name = cert ? X509_NAME_dup(X509_get_subject_name(cert)) : nullptr;
            X509_free(cert);
        } else {
            X509_REQ *req = PEM_read_X509_REQ(f, nullptr, nullptr, nullptr);
            name = req ? X509_NAME_dup(X509_REQ_get_subject_name(req)) : nullptr;
            X509_REQ_free(req);
        }
        fclose(f);
        unsigned char *bytes = nullptr;
        // Given a null output pointer, i2d_X509_NAME allocates the bytes, which are freed with
        // OPENSSL_free.
        int len = name ? i2d_X509_NAME(name, &bytes) : -1;
        if (len > 0)
            der = hex(bytes, static_cast<size_t>(len));
        OPENSSL_free(bytes);
        X509_NAME_free(name);
        return der;
    }

    TempDir dir_;
    std::string config_;
};

const char *const kNames[] = {
    "CN=gw1,O=site1",
    "CN=a+OU=b,O=c",
    "CN=host,OU=unit+OU=other unit,O=Org Inc.,L=City,ST=State,C=US",
    "UID=jdoe,DC=example,DC=com",
    "Email=a@b.example,CN=x",
    "serialNumber=123,CN=x,STREET=Main St 1,T=Mr",
    "OU=z+OU=a+CN=m,O=o",
    "CN=gw,OU=unit,O=Org,L=City,ST=State,C=US,DC=example,DC=com,UID=u1",
};

TEST_F(DnOpenssl, DerEqualsTheSubjectOfARequest)
{
    for (const char *text : kNames) {
        fwDN dn(text);
        const unsigned char *der = nullptr;
        int len = 0;
        ASSERT_EQ(dn.DerEncode(&der, &len), 0) << text;
        // The hex of the DER must equal the hex of the tool's subject, byte for byte.
        EXPECT_EQ(hex(der, static_cast<size_t>(len)),
                  made_subject_der("-multivalue-rdn -subj '" + subj_of(text) + "'"))
            << text;
    }
}

TEST_F(DnOpenssl, TextEqualsTheRfc2253Subject)
{
    for (const char *text : kNames) {
        std::string subj = subj_of(text);
        // Keywords both sides spell alike, one attribute an RDN (the tool
        // prints the attributes of an RDN in the reverse of their order).
        if (subj.find_first_of("+") != std::string::npos || subj.find("email") != std::string::npos ||
            subj.find("serialNumber") != std::string::npos)
            continue;
        std::string cert = dir_.file("cert.pem");
        CommandResult r =
            run("openssl req -new -x509 -days 1 -config " + config_ + " -key " + dir_.file("key.pem") +
                " -multivalue-rdn -subj '" + subj + "' -out " + cert + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        // The tool prints "subject=" followed by the name.
        r = run("openssl x509 -in " + cert + " -noout -subject -nameopt RFC2253");
        ASSERT_EQ(r.status, 0);
        // The text after the first '=' is taken, and trailing newlines are dropped.
        std::string expected = r.out.substr(r.out.find('=') + 1);
        expected.erase(expected.find_last_not_of('\n') + 1);

        // A second certificate is made with the same subject, and its DER is parsed into a name
        // whose text must match the tool's RFC2253 form.
        Bytes der = unhex(made_subject_der("-x509 -days 1 -multivalue-rdn -subj '" + subj + "'"));
        fwDN dn(der.data(), static_cast<int>(der.size()));
        ASSERT_NE(dn.GetStr(), nullptr) << text;
        EXPECT_EQ(std::string(dn.GetStr()), expected) << text;
    }
}

} // namespace
