// The administrator's tool for the certificate methods: writes the
// certificate file (PKCS#12) that the daemon and the demo log server open,
// from a PEM certificate, its private key and the certificate of the CA that
// issued it (or the chain up to that CA), under the password the
// certificate's subject gives, as the library itself derives it.
//
//   nexal_certfile --cert <PEM> --key <PEM> --ca <PEM CA or chain> --out <file.p12>
//   nexal_certfile --password-for <SIC name>
//
// The file is written with the library's own PKCS#12 writer (keys under
// pbeWithSHAAnd3-KeyTripleDES-CBC, the MAC with SHA-1, the iteration count
// of a password replacement), read back as the daemon reads it, and put in
// place with mode 0600 by a rename, so that a reader sees the old file or
// the new one. An existing regular file at --out is replaced; anything else
// there is refused. Then the tool prints the two configuration lines that
// go with the file: the SIC name (the certificate's subject as the library
// writes it) and the SHA-1 fingerprint of the CA certificate at the top of
// the chain (for the asymmetric methods).
//
// The certificate's subject must be a SIC name the daemon takes at start-up
// (the library's own check: a CN alone is refused); a certificate of the
// chain that has expired is refused, one not yet valid is written with a
// warning (it serves from its start on). An input file that holds a private
// key and that its group or others may read draws a warning.
//
// --password-for prints the password of the certificate file of a SIC name
// and a newline, for an administrator who writes the file with openssl; the
// name, too, must be one the daemon takes.
//
// No secret is taken on the command line, and none is printed but the one
// --password-for asks for. Exit status: 0 when the file is written (or the
// password printed), 1 when a check or the write failed, 2 for a bad command
// line or an input that cannot be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "auth/sslca/sslca_sicname.h"
#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "crypto/md/hv_md.h"
#include "glue/identity/sic_id_check.h"
#include "inputs.h"
#include "sic/ica/sic_ica.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/p12/fwPKCS12.h"

namespace {

const char program[] = "nexal_certfile";

struct Options {
    std::string cert;
    std::string key;
    std::string ca;
    std::string out;
    std::string password_for;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: %s --cert <PEM> --key <PEM> --ca <PEM CA or chain> --out <file.p12>\n"
                 "       %s --password-for <SIC name>\n"
                 "  --cert         the certificate, whose subject is the SIC name\n"
                 "  --key          its private key, unencrypted\n"
                 "  --ca           the certificate of the CA that issued it, or the chain up to the CA\n"
                 "  --out          the certificate file to write (mode 0600; a regular file there is "
                 "replaced)\n"
                 "  --password-for print the certificate file's password for the SIC name\n",
                 program, program);
    return 2;
}

// Every option once, each with a non-empty value; either the four of a
// file or --password-for alone.
bool parse(int argc, char **argv, Options *options)
{
    if (argc % 2 != 1)
        return false;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        std::string *slot = option == "--cert"           ? &options->cert
                            : option == "--key"          ? &options->key
                            : option == "--ca"           ? &options->ca
                            : option == "--out"          ? &options->out
                            : option == "--password-for" ? &options->password_for
                                                         : nullptr;
        if (!slot || !slot->empty() || *argv[i + 1] == '\0')
            return false;
        *slot = argv[i + 1];
    }
    const bool file =
        !options->cert.empty() && !options->key.empty() && !options->ca.empty() && !options->out.empty();
    return options->password_for.empty() ? file : argc == 3;
}

int refuse(const std::string &what, const std::string &why, int status)
{
    std::fprintf(stderr, "%s: %s: %s\n", program, what.c_str(), why.c_str());
    return status;
}

// The certificate file's password for the SIC name, as the daemon derives
// it: the name in the library's text form, then the library's derivation.
bool password_of(const std::string &sic_name, hvBinBuf &password)
{
    fwDN dn(sic_name.c_str());
    if (!dn.GetName() || !dn.GetStr() || !*dn.GetStr())
        return false;
    password.SetSensitive(1);
    return get_my_fwca_password(fwString(dn.GetStr()), password) == 0;
}

std::string dn_text(const fwDN *dn)
{
    return dn && dn->GetStr() ? dn->GetStr() : "(no name)";
}

bool self_issued(fwCert *cert)
{
    return cert->Issuer() && cert->Subject() && *cert->Issuer() == *cert->Subject();
}

// The chain from the certificate up through the CA file's certificates:
// each next one has the issuer's name as its subject and its key verifies
// the signature below it; it ends at a self-issued certificate or where the
// CA file has no issuer. False, with the reason in *why, when the CA file
// holds no certificate that issued the certificate.
bool build_chain(fwCert *cert, const std::vector<fwPKobjPtr<fwCert>> &cas, std::vector<fwCert *> *chain,
                 std::string *why)
{
    chain->assign(1, cert);
    if (self_issued(cert)) {
        *why = "self-signed; it must be issued by the CA";
        return false;
    }
    for (fwCert *below = cert; !self_issued(below);) {
        fwCert *issuer = nullptr;
        for (const fwPKobjPtr<fwCert> &ca : cas) {
            bool taken = false;
            for (fwCert *in : *chain)
                taken = taken || *in == *ca;
            fwPubKey *key = ca->PubKey();
            if (!taken && ca->Subject() && below->Issuer() && *ca->Subject() == *below->Issuer() && key &&
                below->VerifySig(key) == 0) {
                issuer = ca.get();
                break;
            }
        }
        if (!issuer)
            break;
        chain->push_back(issuer);
        below = issuer;
    }
    if (chain->size() == 1) {
        *why = "not issued by a certificate of the CA file (its issuer: " + dn_text(cert->Issuer()) + ")";
        return false;
    }
    return true;
}

// A holder of the key with its chain, anchored at a root CA of the chain's
// top certificate, as a read of the written file gives it back.
fwPKobjPtr<fwKeyHolder> holder_of(fwPubKey *key, const std::vector<fwCert *> &chain)
{
    fwPKobjPtr<fwKeyHolder> holder(fwKeyHolder_New());
    if (!holder)
        return nullptr;
    fwPKobjPtr<fwRootCA> anchor(new fwRootCA(nullptr, chain.back(), 0xffff, 4, 255, nullptr, 0, nullptr, -2));
    fwCerts certs(0);
    for (fwCert *cert : chain)
        signed__add_shared(certs, cert);
    fwPKobjPtr<fwCertifiedKey> own(new fwCertifiedKey(nullptr, &certs, anchor.get(), key, 255, nullptr, 0));
    const bool added = holder->AddCA(anchor.get()) == 0 && holder->AddCertKey(own.get()) == 0;
    return added ? std::move(holder) : nullptr;
}

// The PKCS#12 bytes of the holder under the password, checked by reading
// them back as the daemon does: they must open under the password and name
// the SIC name. False with the reason in *why.
bool write_p12(fwKeyHolder *holder, const hvBinBuf &password, const std::string &sic_name, hvBinBuf &p12,
               std::string *why)
{
    const char *text = reinterpret_cast<const char *>(password.Data());
    fwString error;
    p12.SetSensitive(1);
    if (fwKeyHolder_2PKCS12(p12, text, PKCS12_ENC_3DES, PKCS12_REPLACE_ITERATIONS, holder, error) != 0) {
        *why = std::string("the library could not write the PKCS#12 file: ") + error.getstr();
        return false;
    }
    char *read_name = get_sic_name_from_pkcs12buf(&p12, text);
    const bool same = read_name && sic_name == read_name;
    free_sic_name(read_name);
    if (!same) {
        *why = "the written file does not read back with the certificate's SIC name";
        return false;
    }
    return true;
}

// Writes the bytes to a new private file beside path and renames it over
// path. False with errno's text in *why; nothing is left behind.
bool replace_file(const std::string &path, const hvBinBuf &bytes, std::string *why)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *why = "not a regular file; not replaced";
        return false;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = fchmod(fd, 0600) == 0;
    while (ok && done < bytes.Len()) {
        const ssize_t wrote = write(fd, bytes.Data() + done, bytes.Len() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        done += ok ? static_cast<size_t>(wrote) : 0;
    }
    ok = ok && fsync(fd) == 0;
    const int write_errno = errno;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        *why = std::strerror(write_errno != 0 ? write_errno : errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// The SHA-1 fingerprint of the certificate as "AA:BB:...".
std::string sha1_of(fwCert *cert)
{
    unsigned char digest[20];
    if (hv_md_hashbuf(cert->GetBuf(), cert->BufLen(), digest, sizeof digest, FW_MD_SHA1) != 20)
        return "";
    std::string text;
    char pair[4];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : ":", byte);
        text += pair;
    }
    return text;
}

// Why the daemon would refuse the SIC name at start-up, as the library's
// own check says it; empty when it takes it.
std::string refused_sic_name(const std::string &sic_name)
{
    std::string why;
    return nexal_check_sic_name(sic_name.c_str(), &why) == 0 ? "" : "not a SIC name the daemon takes: " + why;
}

int print_password(const std::string &sic_name)
{
    hvBinBuf password;
    if (!password_of(sic_name, password))
        return refuse("\"" + sic_name + "\"",
                      "not a SIC name (a distinguished name such as \"CN=name,O=org\")", 2);
    const std::string refused = refused_sic_name(sic_name);
    if (!refused.empty())
        return refuse("\"" + sic_name + "\"", refused, 1);
    std::printf("%s\n", reinterpret_cast<const char *>(password.Data()));
    return 0;
}

int write_certfile(const Options &options)
{
    std::string why;
    std::vector<fwPKobjPtr<fwCert>> own, cas;
    bool cert_exposed = false, key_exposed = false, ca_exposed = false;
    if (!certfile_read_certs(options.cert, &own, &why, &cert_exposed))
        return refuse(options.cert, why, 2);
    fwPKobjPtr<fwPubKey> key;
    if (!certfile_read_key(options.key, &key, &why, &key_exposed))
        return refuse(options.key, why, 2);
    if (!certfile_read_certs(options.ca, &cas, &why, &ca_exposed))
        return refuse(options.ca, why, 2);
    fwCert *cert = own.front().get();
    if (fwPubKey_Equal(key.get(), cert->PubKey()) != 1)
        return refuse(options.key, "not the key of the certificate in " + options.cert, 1);
    std::vector<fwCert *> chain;
    if (!build_chain(cert, cas, &chain, &why))
        return refuse(options.cert, why, 1);
    const std::string sic_name = dn_text(cert->Subject());
    hvBinBuf password, p12;
    if (!cert->Subject() || !password_of(sic_name, password))
        return refuse(options.cert, "its subject is not a SIC name", 1);
    const std::string refused = refused_sic_name(sic_name);
    if (!refused.empty())
        return refuse(options.cert, "its subject \"" + sic_name + "\" is " + refused, 1);
    // An expired certificate of the chain can never serve; one not yet
    // valid serves from its start on, so the file is written for then.
    std::vector<std::string> warnings;
    const long now = static_cast<long>(time(nullptr));
    for (fwCert *in : chain) {
        const std::string &file = in == cert ? options.cert : options.ca;
        const std::string said = "\"" + dn_text(in->Subject()) + "\" ";
        if (in->notAfter() < now)
            return refuse(file, said + "has expired: " + certfile_dates(in), 1);
        if (in->notBefore() > now)
            warnings.push_back(file + ": " + said + "is not yet valid: " + certfile_dates(in));
    }
    fwPKobjPtr<fwKeyHolder> holder = holder_of(key.get(), chain);
    if (!holder)
        return refuse(options.out, "the library could not make a key holder", 1);
    if (!write_p12(holder.get(), password, sic_name, p12, &why) || !replace_file(options.out, p12, &why))
        return refuse(options.out, why, 1);
    // A file named twice (the certificate and its key in one) is named once.
    const std::pair<const std::string *, bool> inputs[] = {
        {&options.cert, cert_exposed}, {&options.key, key_exposed}, {&options.ca, ca_exposed}};
    for (size_t i = 0; i < std::size(inputs); ++i) {
        bool named_before = false;
        for (size_t j = 0; j < i; ++j)
            named_before = named_before || *inputs[j].first == *inputs[i].first;
        if (inputs[i].second && !named_before)
            warnings.push_back(*inputs[i].first + " holds a private key and can be read by group or others");
    }
    for (const fwPKobjPtr<fwCert> &ca : cas) {
        bool used = false;
        for (fwCert *in : chain)
            used = used || in == ca.get();
        if (!used)
            warnings.push_back(options.ca + ": \"" + dn_text(ca->Subject()) +
                               "\" is not in the certificate's chain; left out");
    }
    for (const std::string &warning : warnings)
        std::fprintf(stderr, "%s: warning: %s\n", program, warning.c_str());
    std::printf("nexal_sic_name = %s\nnexal_sslca_server_ca_sha1 = %s\n", sic_name.c_str(),
                sha1_of(chain.back()).c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, &options))
        return usage();
    return options.password_for.empty() ? write_certfile(options) : print_password(options.password_for);
}
