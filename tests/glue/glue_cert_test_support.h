// Certificate files for identities: the sslca tests' gateway certificate,
// whose subject is its SIC name, as PKCS#12 files under the password the
// name gives and under a password of the test's own, written into a
// directory with the mode a test asks for.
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
