// A four-certificate chain for the revocation tests, made once per test
// process by the openssl tool: root -> ca1 -> ca2 -> leaf, each below the
// root naming its issuer's CRL point; CRLs of each CA through "openssl ca
// -gencrl" with any revoked serials and update times relative to the test
// moment; the fixture that runs the fetcher kit on that chain at that
// moment; and the openssl tool's verdict on a chain with CRLs.
#pragma once

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "trust/revoke/crl_fetch_test_support.h"
#include "trust/revoke/revocation_check.h"

constexpr char kRootPoint[] = "http://crl.example.test/rev-root.crl";
constexpr char kCa1Point[] = "http://crl.example.test/rev-ca1.crl";
constexpr char kCa2Point[] = "http://crl.example.test/rev-ca2.crl";

struct RevPki {
    ToolCerts tool;
    std::map<std::string, Bytes> der;
    std::map<std::string, std::string> pem, key;
    // An hour after the root's notBefore: every certificate is valid then.
    long now = 0;

    RevPki()
    {
        const std::string ca_usage = "keyUsage = critical,keyCertSign,cRLSign";
        make_root();
        issue("ca1", "ec", "/CN=Rev CA 1/O=Example", "root", "0x11", {ca_bc, ca_usage, cdp(kRootPoint)});
        issue("ca2", "rsa2048", "/CN=Rev CA 2/O=Example", "ca1", "0x21", {ca_bc, ca_usage, cdp(kCa1Point)});
        issue("leaf", "rsa1024", "/CN=leaf.rev.test/O=Example", "ca2", "0x31",
              {"keyUsage = critical,digitalSignature", cdp(kCa2Point)});
        // An issuer whose critical key usage leaves out cRLSign, and its
        // leaf.
        issue("ca2_no_crl_sign", "rsa2048", "/CN=Rev CA 2 No CRL/O=Example", "ca1", "0x22",
              {ca_bc, "keyUsage = critical,keyCertSign", cdp(kCa1Point)});
        issue("leaf_of_no_crl_sign", "rsa1024", "/CN=leaf2.rev.test/O=Example", "ca2_no_crl_sign", "0x32",
              {"keyUsage = critical,digitalSignature", cdp(kCa2Point)});
        // ca1's name under another key: ca2 does not verify below it.
        issue("ca1_other_key", "rsa1024", "/CN=Rev CA 1/O=Example", "root", "0x12",
              {ca_bc, ca_usage, cdp(kRootPoint)});
        now = cert_of(der.at("root"))->notBefore() + 3600;
    }

    static RevPki &get()
    {
        static RevPki *pki = new RevPki;
        return *pki;
    }

    // A new chain of the named certificates, in order.
    fwCerts chain(const std::vector<std::string> &names = {"leaf", "ca2", "ca1", "root"}) const
    {
        fwCerts out(static_cast<int>(names.size()));
        for (const std::string &name : names)
            out.Add(cert_of(der.at(name)).release());
        return out;
    }

    // The DER of a CRL of the CA (by name) revoking the serials (hex),
    // valid from `last` seconds after the test moment (by default an hour
    // before it, or before its nextUpdate) to `next` seconds after it.
    // Made once per shape.
    const Bytes &crl_der(const std::string &ca, const std::vector<std::string> &revoked = {},
                         long next = 7200, std::optional<long> from = std::nullopt)
    {
        std::string shape = ca + "/" + std::to_string(next);
        if (from)
            shape += "/from" + std::to_string(*from);
        for (const std::string &serial : revoked)
            shape += "/" + serial;
        auto it = crls.find(shape);
        if (it != crls.end())
            return it->second;
        std::vector<std::pair<std::string, std::string>> entries;
        for (const std::string &serial : revoked)
            entries.push_back({serial, stamp(now - 7200)});
        long last = from ? now + *from : std::min(now - 3600, now + next - 3600);
        Bytes made = tool.crl(pem.at(ca), test_key(key.at(ca)), entries, {}, stamp(last), stamp(now + next));
        return crls[shape] = made;
    }

    // A decoded CRL as above; the kit and the cache take references.
    fwCRL *crl(const std::string &ca, const std::vector<std::string> &revoked = {}, long next = 7200)
    {
        const Bytes &bytes = crl_der(ca, revoked, next);
        CrlPtr &slot = decoded[&bytes];
        if (!slot)
            slot = crl_of(bytes);
        return slot.get();
    }

    // The file of the certificates (PEM) of the names, for the tool.
    std::string pem_bundle(const std::string &file, const std::vector<std::string> &names) const
    {
        std::string cmd = "cat /dev/null";
        for (const std::string &name : names)
            cmd += " " + pem.at(name);
        std::string path = tool.dir().file(file);
        run(cmd + " > " + path);
        return path;
    }

    // "openssl verify -crl_check_all" at the test moment on leaf with the
    // root trusted, ca1 and ca2 untrusted helpers and the CRLs as PEM; the
    // tool's output.
    CommandResult tool_verify(const std::vector<const Bytes *> &crl_ders)
    {
        std::string crl_file = tool.dir().file("verify_crls.pem");
        run("cat /dev/null > " + crl_file);
        for (const Bytes *bytes : crl_ders) {
            std::string in = write_file(tool.dir(), "one_crl.der", *bytes);
            run("openssl crl -inform DER -in " + in + " >> " + crl_file);
        }
        return run("openssl verify -crl_check_all -attime " + std::to_string(now) + " -CAfile " +
                   pem.at("root") + " -untrusted " + pem_bundle("verify_untrusted.pem", {"ca1", "ca2"}) +
                   " -CRLfile " + crl_file + " " + pem.at("leaf") + " 2>&1");
    }

    // YYMMDDHHMMSSZ in UTC.
    static std::string stamp(long when)
    {
        time_t t = when;
        struct tm tm;
        gmtime_r(&t, &tm);
        char out[16];
        strftime(out, sizeof out, "%y%m%d%H%M%SZ", &tm);
        return out;
    }

private:
    static constexpr const char *ca_bc = "basicConstraints = critical,CA:TRUE";

    static std::string cdp(const char *point) { return std::string("crlDistributionPoints = URI:") + point; }

    void make_root()
    {
        keep("root",
             tool.self_signed(test_key("rsa2048"), "/CN=Rev Root/O=Example",
                              {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"},
                              "-set_serial 1"));
        key["root"] = "rsa2048";
    }

    void issue(const std::string &name, const std::string &k, const std::string &subject,
               const std::string &issuer, const std::string &serial, const std::vector<std::string> &exts)
    {
        keep(name, tool.issued(test_key(k), subject, pem.at(issuer), test_key(key.at(issuer)), exts, serial));
        key[name] = k;
    }

    void keep(const std::string &name, const Bytes &bytes)
    {
        der[name] = bytes;
        pem[name] = tool.pem_file(name, bytes);
    }

    std::map<std::string, Bytes> crls;
    std::map<const Bytes *, CrlPtr> decoded;
};

// One answer of a check, as the callback saw it.
struct Verdict {
    int rc;
    int level;
    long expiry;
    std::string text;
    bool operator==(const Verdict &o) const { return rc == o.rc && level == o.level && expiry == o.expiry; }
};

inline std::ostream &operator<<(std::ostream &os, const Verdict &v)
{
    return os << "{" << v.rc << ", level " << v.level << ", expiry " << v.expiry << "}";
}

inline void record_verdict(fwValidationRC rc, const char *text, int level, long expiry, void *opaque)
{
    static_cast<std::vector<Verdict> *>(opaque)->push_back({rc, level, expiry, text != nullptr ? text : ""});
}

// The kit's fetcher over the revocation chain at the chain's moment, with a
// root CA of that chain.
class RevocationTest : public CrlFetchTest {
protected:
    void SetUp() override
    {
        CrlFetchTest::SetUp();
        now = pki().now;
    }
    void TearDown() override
    {
        kit.release_held();
        drain();
        CrlFetchTest::TearDown();
    }

    static RevPki &pki() { return RevPki::get(); }

    RootPtr rev_root(int crl_timeout = 3600, unsigned validation_type = 1)
    {
        return RootPtr(new fwRootCA("Rev Root", root_cert.get(), validation_type, 1, 255, nullptr, 0, nullptr,
                                    crl_timeout));
    }

    // Puts the CRL into the main cache under the point, as a fetch would.
    void cache(fwCRL *crl, const char *point, const fwRootCA &root)
    {
        fwGeneralName dp = uri_name(point);
        fwCRLCache_Put(crl, &dp, root.Name(), ValidateParams(), root.CrlTimeout());
    }

    // Turns the loop until n verdicts arrived or a second went by.
    void wait_verdicts(size_t n)
    {
        for (int i = 0; i < 1000 && verdicts.size() < n; ++i)
            turn_loop_briefly(g_env);
    }
    // A few more turns, for answers that must not come.
    void drain()
    {
        for (int i = 0; i < 30; ++i)
            turn_loop_briefly(g_env);
    }

    CertPtr root_cert = cert_of(pki().der.at("root"));
    std::vector<Verdict> verdicts;
};
