// Certificate files for identities: the sslca tests' gateway certificate,
// whose subject is its SIC name, as PKCS#12 files under the password the
// name gives (also in the tool's legacy export) and under a password of
// the test's own, written into a directory with the mode a test asks for.
#pragma once

#include <sys/stat.h>

#include <string>

#include "auth/sslca/sslca_test_support.h"
#include "support/tool_files.h"

// The password of the file that is opened with a password of its own.
constexpr char kOwnPassword[] = "seven-blue-herons";

struct GlueCertFiles {
    SicFiles sic;
    Bytes under_own_password = sic.export_p12(kOwnPassword);
    // The same key and certificate under the SIC name's password, written
    // by the tool's legacy export: certificates under RC2, which only the
    // TLS library's legacy provider decrypts.
    Bytes legacy = export_legacy();
    // The same under the SIC name's password as the tool writes it by
    // default: a SHA-256 MAC and AES keys, which the reader does not take.
    Bytes tool_default = export_default();

    Bytes export_default()
    {
        const std::string out = sic.tool.dir().file("default.p12");
        CommandResult r = run(
            "openssl pkcs12 -export -inkey " + test_key("rsa1024") + " -in " + sic.gw_pem + " -certfile " +
            sic.ca_pem + " -passout pass:" + SicFiles::password_for(sic.sic_name) + " -out " + out + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(out);
    }

    Bytes export_legacy()
    {
        const std::string out = sic.tool.dir().file("legacy.p12");
        const std::string pass = " pass:" + SicFiles::password_for(sic.sic_name);
        CommandResult r =
            run("openssl pkcs12 -export -legacy -inkey " + test_key("rsa1024") + " -in " + sic.gw_pem +
                " -certfile " + sic.ca_pem + " -passout" + pass + " -out " + out +
                " 2>&1 && openssl pkcs12 -info -noout -legacy -in " + out + " -passin" + pass + " 2>&1");
        EXPECT_EQ(r.status, 0) << "the legacy export needs the tool's legacy provider:\n" << r.out;
        EXPECT_NE(r.out.find("RC2"), std::string::npos) << r.out;
        return read_file(out);
    }

    static GlueCertFiles &get()
    {
        static GlueCertFiles *files = new GlueCertFiles;
        return *files;
    }
};

// Writes the bytes as dir/name with the mode; the path.
inline std::string write_cert_file(const std::string &dir, const std::string &name, const Bytes &bytes,
                                   mode_t mode = 0600)
{
    const std::string path = dir + "/" + name;
    FILE *out = fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out) {
        fwrite(bytes.data(), 1, bytes.size(), out);
        fclose(out);
    }
    chmod(path.c_str(), mode);
    return path;
}
