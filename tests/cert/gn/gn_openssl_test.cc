// Alternative names made by "openssl req -x509 -addext subjectAltName" read
// as "openssl x509 -ext subjectAltName" shows them, and re-encode to the
// extension's bytes (the user principal name aside: it cannot be encoded).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <openssl/pem.h>

#include <string>
#include <vector>

#include "cert/cert_test_support.h"
#include "cert/gn/fwgn.h"
#include "support/temp_dir.h"

namespace {

// Each test gets a fresh TempDir; SetUp writes the openssl config into it before make runs openssl
// req with that config.
class GnOpenssl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // openssl req wants a distinguished_name section even when -subj gives the subject.
        // dir_sect is the section that "dirName:dir_sect" in a SAN string refers to, so that name
        // becomes CN=dir name, O=Org.
        config_ = dir_.write("san.cnf", "[req]\ndistinguished_name = dn\n[dn]\n[dir_sect]\nCN = dir name\nO = Org\n");
    }
    // Makes a certificate with the alternative names; the tool's text of
    // them and the extension's value.
    X509 *make(const std::string &san, std::string &shown)
    {
        std::string cert = dir_.file("cert.pem");
        // -nodes leaves the key unencrypted so the tool never prompts. 2>&1 puts the tool's errors
        // in r.out, which the EXPECT below prints on failure.
        CommandResult r = run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                              dir_.file("key.pem") + " -subj /CN=x -days 1 -config " + config_ +
                              " -addext 'subjectAltName=" + san + "' -out " + cert + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        r = run("openssl x509 -in " + cert + " -noout -ext subjectAltName");
        // The tool prints a heading line and then the names on one indented line. substr drops the
        // heading, the first erase drops the indent and the second drops trailing newlines. If no
        // newline is found, npos + 1 wraps to 0 and the whole output is kept.
        shown = r.out.substr(r.out.find('\n') + 1);
        shown.erase(0, shown.find_first_not_of(' '));
        shown.erase(shown.find_last_not_of('\n') + 1);
        FILE *f = fopen(cert.c_str(), "r");
        // Returns null when the file cannot be opened or parsed, and the tests assert on that. The
        // caller owns the certificate and frees it with X509_free.
        X509 *x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
        if (f)
            fclose(f);
        return x;
    }

    TempDir dir_;
    std::string config_;
};

// The tool's text of one name in the words of GetStr.
std::string ours_of(const std::string &entry)
{
    // Only the first colon splits the entry. An IPv6 entry therefore keeps all its colons in
    // value, and so does a URI.
    size_t colon = entry.find(':');
    std::string kind = entry.substr(0, colon), value = entry.substr(colon + 1);
    // Whatever form the tool printed, the pton/ntop round trip gives the compressed lowercase form
    // inet_ntop writes, such as "2001:db8::1". That is the form GetStr is compared with.
    if (kind == "IP Address" && value.find(':') != std::string::npos) {
        unsigned char raw[16];
        inet_pton(AF_INET6, value.c_str(), raw);
        char text[64];
        inet_ntop(AF_INET6, raw, text, sizeof text);
        return text;
    }
    if (kind == "DirName") {
        // "/CN=dir name/O=Org" lists the root first.
        std::string out;
        size_t end = value.size();
        // Slashes are walked from right to left, so "/CN=dir name/O=Org" becomes "O=Org,CN=dir
        // name". The break at slash 0 stops the loop before slash - 1 would wrap around.
        for (size_t slash = value.rfind('/'); slash != std::string::npos; slash = value.rfind('/', slash - 1)) {
            out += (out.empty() ? "" : ",") + value.substr(slash + 1, end - slash - 1);
            end = slash;
            if (slash == 0)
                break;
        }
        return out;
    }
    // Only the text after the "::" in the tool's entry is kept. It is prefixed the way GetStr
    // labels a user principal name.
    if (kind == "othername")
        return "principalName: " + value.substr(value.find("::") + 2);
    return value;
}

TEST_F(GnOpenssl, NamesReadAsTheToolShowsThem)
{
    std::string shown;
    X509 *cert = make("email:a@b.example,DNS:gw.example,URI:http://x.example/p,IP:10.0.0.1,IP:2001:db8::1,"
                      "dirName:dir_sect,otherName:1.3.6.1.4.1.311.20.2.3;UTF8:user@realm",
                      shown);
    ASSERT_NE(cert, nullptr);
    GENERAL_NAMES *san = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    ASSERT_NE(san, nullptr);
    fwGeneralNames names(san);
    std::vector<std::string> entries;
    // Splits the line at each ", ". When no separator is left, find returns npos and substr takes
    // the rest as the last entry.
    for (size_t start = 0;;) {
        size_t comma = shown.find(", ", start);
        entries.push_back(shown.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 2;
    }
    ASSERT_EQ(names.Count(), static_cast<int>(entries.size())) << shown;
    // One expected kind per name, in the order make was given them. An IPv6 address has its own
    // kind apart from IPv4, and dirName reads as fwGN_DN.
    const fwGNtype kinds[] = {fwGN_EMAIL, fwGN_DNS, fwGN_URI, fwGN_IP, fwGN_IP6, fwGN_DN, fwGN_OTHER_NAME};
    for (int i = 0; i < names.Count(); ++i) {
        EXPECT_EQ(names.Get(i)->GetType(), kinds[i]) << entries[static_cast<size_t>(i)];
        EXPECT_EQ(std::string(names.Get(i)->GetStr().getstr()), ours_of(entries[static_cast<size_t>(i)]));
    }
    unsigned char buf[512];
    // One other name in the list makes the whole list fail to encode with -1. That is why the next
    // test leaves it out.
    EXPECT_EQ(names.DerEncode(buf, sizeof buf), -1) << "the other name cannot be encoded";
    GENERAL_NAMES_free(san);
    X509_free(cert);
}

TEST_F(GnOpenssl, ReencodesToTheExtensionBytes)
{
    std::string shown;
    X509 *cert = make("email:a@b.example,DNS:gw.example,URI:http://x.example/p,IP:10.0.0.1,IP:2001:db8::1,"
                      "dirName:dir_sect",
                      shown);
    ASSERT_NE(cert, nullptr);
    // The search starts at -1, meaning from the first extension. If the extension is missing, the
    // index is negative and X509_get_ext gives null, which the assert catches.
    X509_EXTENSION *ext = X509_get_ext(cert, X509_get_ext_by_NID(cert, NID_subject_alt_name, -1));
    ASSERT_NE(ext, nullptr);
    // The extension's octet string holds the DER of the GeneralNames sequence, which DerEncode
    // must match byte for byte.
    const ASN1_OCTET_STRING *value = X509_EXTENSION_get_data(ext);
    GENERAL_NAMES *san = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    fwGeneralNames names(san);
    unsigned char buf[512];
    int len = names.DerEncode(buf, sizeof buf);
    ASSERT_GT(len, 0);
    EXPECT_EQ(hex(buf, static_cast<size_t>(len)), hex(value->data, static_cast<size_t>(value->length)));
    GENERAL_NAMES_free(san);
    X509_free(cert);
}

} // namespace
