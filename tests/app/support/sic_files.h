// Certificate files of SIC identities that the openssl tool makes beside
// what OpensslSicCa issues: one without the CA's certificate, and one whose
// certificate holds the dates a test asks for.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <string>

#include "support/openssl_sic_ca.h"
#include "support/temp_dir.h"
#include "support/tool_cache.h"

// Runs the tool (replayed from the test run's cache where another process
// ran it on the same files).
inline void SicFileTool(const std::string &command)
{
    const CommandResult r = tool_run_cached(command + " 2>&1");
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
}

// The identity's PKCS#12 file, name.p12 in files (mode 0600), under the
// password its SIC name gives: the certificate pem with the key file, and
// the CA's certificate unless caPem is empty.
inline std::string ExportSicFile(const TempDir &files, const std::string &name, const std::string &pem,
                                 const std::string &key, const std::string &subject, const std::string &caPem)
{
    const std::string p12 = files.file(name + ".p12");
    SicFileTool("openssl pkcs12 -export -inkey " + key + " -in " + pem +
                (caPem.empty() ? "" : " -certfile " + caPem) +
                " -passout pass:" + OpensslSicCa::Password(OpensslSicCa::SicName(subject)) +
                " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out " + p12);
    chmod(p12.c_str(), 0600);
    return p12;
}

// A file whose certificate the CA of files issued from start to end (as
// the tool's -startdate and -enddate take them: "20250101000000Z").
inline std::string IssueDatedSicFile(OpensslSicCa &ca, const TempDir &files, const std::string &name,
                                     const std::string &subject, const std::string &start,
                                     const std::string &end)
{
    ca.IssuePem(name + "-key", subject);
    const std::string key = files.file(name + "-key.key");
    const std::string csr = files.file(name + ".csr"), pem = files.file(name + ".pem");
    SicFileTool("openssl req -new -key " + key + " -out " + csr + " -subj '" + subject + "'");
    SicFileTool("openssl ca -batch -notext -config " + files.file("ca.cnf") + " -startdate " + start +
                " -enddate " + end + " -in " + csr + " -out " + pem);
    return ExportSicFile(files, name, pem, key, subject, ca.CertPem());
}
