// The certificates of two gateways that run the sslca methods against each
// other, for the loopback runs and the connect benchmark. The openssl tool
// makes them from the key files of a directory ("rsa2048.pem", "ec.pem"):
// an internal CA ("req -x509"), the certificates of a server, a client and
// a second server that the CA revokes (all through "ca", each subject the
// gateway's SIC name), each gateway's PKCS#12 file under the password its
// SIC name gives, and the CA's revocation lists ("ca -revoke", "ca
// -gencrl"). A forger holding a CA certificate with the same name under
// another key signs a list of its own. Nothing here needs the test
// framework: a failed tool run is kept in `error`.
#pragma once

#include <string>

#include "auth/sslca/internal/sslca_internal.h"
#include "auth/sslca/sslca_def.h"
#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "support/tool_cache.h"
#include "support/tool_files.h"

// One gateway's certificate and SIC file.
struct SslcaGateway {
    std::string subject;  // in the tool's form, "/CN=..."
    std::string sic_name; // the subject in the library's DN text
    std::string serial;   // hexadecimal
    std::string cert_pem; // file
    std::string password; // of the SIC file, derived from sic_name
    Bytes p12;
};

// The methods of the family with the schemes of their two ends.
struct SslcaMethodRow {
    const char *name;
    int server_scheme, client_scheme;
    bool clear; // the variant that goes on in clear after authentication
};

inline constexpr SslcaMethodRow kSslcaMethods[] = {
    {"sslca", 1, 1, false},
    {"sslca_comp", 2, 2, false},
    {"sslca_rc4", 3, 3, false},
    {"sslca_rc4_comp", 4, 4, false},
    {"sslca_clear", 1, 1, true},
    {"asym_sslca", 5, 7, false},
    {"asym_sslca_comp", 6, 8, false},
    {"asym_sslca_rc4", 9, 11, false},
    {"asym_sslca_rc4_comp", 10, 12, false},
};

// Makes the key files the fixture reads in dir, for programs without the
// build's test keys; the tool's output when it failed, else empty.
inline std::string sslca_pair_make_keys(const TempDir &dir)
{
    CommandResult r = run("openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                          dir.file("rsa2048.pem") +
                          " 2>&1 && openssl genpkey -quiet -algorithm EC -pkeyopt "
                          "ec_paramgen_curve:P-256 -out " +
                          dir.file("ec.pem") + " 2>&1");
    return r.status == 0 ? "" : r.out.empty() ? "openssl genpkey failed" : r.out;
}

class SslcaPairPki {
public:
    std::string error; // output of the first tool run that failed; empty when all ran

    std::string ca_pem, ca_key;
    SslcaGateway server, client, revoked;
    // The CA's lists by update time: 2026-11-01 before any revocation;
    // 2026-11-15 and 2026-12-01 revoking `revoked`. The forger's list of
    // 2026-12-05 names the same CA and revokes `server`.
    Bytes crl_current, crl_revoking, crl_newer, crl_forged;

    explicit SslcaPairPki(const std::string &key_dir)
    {
        ca_key = key_dir + "/rsa2048.pem";
        const std::string gateway_key = key_dir + "/rsa2048.pem";
        const std::string forger_key = key_dir + "/ec.pem";
        const std::string ca_name = "/CN=Pair Internal CA/O=Example";
        const std::string ca_ext = "-addext 'basicConstraints=critical,CA:TRUE' "
                                   "-addext 'keyUsage=keyCertSign,cRLSign' ";
        const std::string req_config = dir_.write("req.cnf", "[req]\ndistinguished_name = dn\n[dn]\n");
        ca_pem = dir_.file("ca.pem");
        tool("req -x509 -new -config " + req_config + " -key " + ca_key + " -subj '" + ca_name +
             "' -days 3650 " + ca_ext + "-out " + ca_pem);
        const std::string forger_pem = dir_.file("forger.pem");
        tool("req -x509 -new -config " + req_config + " -key " + forger_key + " -subj '" + ca_name +
             "' -days 3650 " + ca_ext + "-out " + forger_pem);

        const std::string ca = ca_config("ca");
        server = gateway("/CN=sic-server.example.test", "51", gateway_key, ca, req_config);
        client = gateway("/CN=sic-client.example.test", "52", gateway_key, ca, req_config);
        revoked = gateway("/CN=sic-revoked.example.test", "53", gateway_key, ca, req_config);

        crl_current = gencrl(ca, ca_pem, ca_key, "261101000000Z");
        tool("ca -config " + ca + " -cert " + ca_pem + " -keyfile " + ca_key + " -revoke " +
             revoked.cert_pem + " -crl_reason keyCompromise");
        crl_revoking = gencrl(ca, ca_pem, ca_key, "261115000000Z");
        crl_newer = gencrl(ca, ca_pem, ca_key, "261201000000Z");

        const std::string forger = ca_config("forger");
        tool("ca -config " + forger + " -cert " + forger_pem + " -keyfile " + forger_key + " -revoke " +
             server.cert_pem);
        crl_forged = gencrl(forger, forger_pem, forger_key, "261205000000Z");
    }

    // A list as a file of its DER in the fixture's directory; its path.
    std::string crl_file(const std::string &name, const Bytes &der) const
    {
        return write_file(dir_, name + ".crl", der);
    }

    // The definitions of one end running the scheme from the gateway's SIC
    // file (none: an asymmetric client without one), with its directory
    // and the session cache on or off; null when they cannot be made.
    static SSLcaDef *defs(const SslcaGateway *gw, int scheme, const std::string &dir, int session_cache)
    {
        return sslcaInitCP_Ex("", gw ? gw->sic_name.c_str() : nullptr, scheme, gw ? gw->p12.data() : nullptr,
                              gw ? int(gw->p12.size()) : 0, dir.c_str(), 0, session_cache);
    }

private:
    // Runs the tool, replayed from the test run's cache where another
    // process ran it on the same files (support/tool_cache.h); false (and
    // the output kept) when it fails.
    bool tool(const std::string &arguments)
    {
        CommandResult r = tool_run_cached("openssl " + arguments + " 2>&1");
        if (r.status != 0 && error.empty())
            error = "openssl " + arguments + ":\n" + r.out;
        return r.status == 0;
    }

    // The configuration of a CA whose database is <name>.txt.
    std::string ca_config(const std::string &name)
    {
        dir_.write(name + ".txt", "");
        return dir_.write(name + ".cnf", "[ca]\ndefault_ca = ca_section\n[ca_section]\ndatabase = " +
                                             dir_.file(name + ".txt") + "\nnew_certs_dir = " + dir_.path() +
                                             "\nserial = " + dir_.file("serial") +
                                             "\ndefault_md = sha256\npolicy = policy\nunique_subject = no\n"
                                             "[policy]\ncommonName = supplied\n"
                                             "[ext]\nkeyUsage = digitalSignature,keyEncipherment\n");
    }

    // A gateway's certificate issued through the CA, and its SIC file.
    SslcaGateway gateway(const std::string &subject, const std::string &serial, const std::string &key,
                         const std::string &ca, const std::string &req_config)
    {
        SslcaGateway gw{subject, fwDN(subject.substr(1).c_str()).GetStr(),
                        serial,  dir_.file("gw" + serial + ".pem"),
                        "",      {}};
        const std::string csr = dir_.file("gw" + serial + ".csr");
        dir_.write("serial", serial + "\n");
        tool("req -new -config " + req_config + " -key " + key + " -subj '" + subject + "' -out " + csr);
        tool("ca -batch -notext -config " + ca + " -cert " + ca_pem + " -keyfile " + ca_key + " -in " + csr +
             " -startdate 250101000000Z -enddate 351231235959Z -extensions ext -out " + gw.cert_pem);
        hvBinBuf password;
        if (sslca_sic_file_password(gw.sic_name.c_str(), "", password) != 0) {
            error = "no password for " + gw.sic_name;
            return gw;
        }
        gw.password = reinterpret_cast<const char *>(password.Data());
        const std::string p12 = dir_.file("gw" + serial + ".p12");
        tool("pkcs12 -export -inkey " + key + " -in " + gw.cert_pem + " -certfile " + ca_pem +
             " -passout pass:" + gw.password +
             " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out " + p12);
        gw.p12 = read_file(p12);
        return gw;
    }

    // The CA's list now, with the update time given and the next a year on.
    Bytes gencrl(const std::string &config, const std::string &cert, const std::string &key,
                 const std::string &last)
    {
        const std::string out = dir_.file("gencrl.pem");
        if (!tool("ca -gencrl -config " + config + " -cert " + cert + " -keyfile " + key +
                  " -crl_lastupdate " + last + " -crl_nextupdate 281231000000Z -out " + out))
            return {};
        const std::string der = dir_.file("gencrl.der");
        if (!tool("crl -in " + out + " -outform DER -out " + der))
            return {};
        return read_file(der);
    }

    TempDir dir_;
};
