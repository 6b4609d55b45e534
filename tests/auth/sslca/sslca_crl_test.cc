// Taking the revocation lists a peer sends and reading the own lists from
// file: which lists reach the CA's list file and the received-CRL cache.
#include "auth/sslca/sslca_crl.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "auth/sslca/internal/sslca_crl_notes.h"
#include "auth/sslca/sslca_crl_test_support.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_messages.h"
#include "auth/sslca/sslca_test_support.h"
#include "base/container/Cache.h"
#include "base/set/fwobj.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/internal/hvdir_state.h"
#include "sic/ica/sic_ica.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/validate/ValidateParams.h"

namespace {

// A CRL-answer entry as it arrives from a peer: through the wire form.
SetPtr answer_entry(const Bytes &der)
{
    CrlPtr crl = crl_of(der);
    EXPECT_TRUE(crl->OK());
    return SetPtr(sslca_crl_answer_entry(crl.get()));
}

class SslcaCrl : public SslcaCertsTest {
protected:
    void SetUp() override
    {
        SslcaCertsTest::SetUp();
        ca = root_ca_of(root.get());
        other_ca = root_ca_of(other.get(), "other");
        ASSERT_EQ(holder->AddCA(ca.get()), 0);
        ASSERT_EQ(holder->AddCA(other_ca.get()), 0);
        fwCRLCache_Flush();
    }
    void TearDown() override { fwCRLCache_Flush(); }

    // The CA's list file in the directory, when there is one.
    std::optional<std::string> list_file() const
    {
        char *name = fwca_create_crl_file_name(dir.path().c_str(), leaf->Issuer());
        std::string path = name != nullptr ? name : "";
        free(name);
        if (path.empty() || !std::filesystem::exists(path))
            return std::nullopt;
        return path;
    }
    static int pushed() { return Cache_NumElem(fwCRLCache_TempCache()); }

    TempDir dir;
    ValidateParams params;
    PkiPtr<fwRootCA> ca, other_ca;
    PkiPtr<fwKeyHolder> holder{fwKeyHolder_New()};
};

// Only a list of the reference CA, signed by it and newer than the own one,
// is written and pushed; every other list is ignored without failing.
TEST_F(SslcaCrl, OnlyANewerListSignedByTheReferenceCaIsTaken)
{
    const SslcaPki &pki = SslcaPki::get();
    const uint32_t newer_date = sslca_crl_date(crl_of(pki.crl_newer).get());
    ASSERT_GT(newer_date, 0u);
    struct Row {
        const char *what;
        const Bytes *crl;
        uint32_t own_date;
        bool taken;
    } rows[] = {
        {"no own list", &pki.crl_newer, 0, true},
        {"own list a second older", &pki.crl_newer, newer_date - 1, true},
        {"own list as old", &pki.crl_newer, newer_date, false},
        {"own list newer", &pki.crl_newer, newer_date + 1, false},
        {"same name, signed by another key", &pki.crl_forged, 0, false},
        {"another name, signed by the CA's key", &pki.crl_renamed, 0, false},
        {"another CA's own list", &pki.crl_other, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        fwCRLCache_Flush();
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        SetPtr entry = answer_entry(*row.crl);
        ASSERT_TRUE(entry);
        EXPECT_EQ(sslca_put_crl(entry.get(), leaf->Issuer(), holder.get(), dir.path().c_str(), &params,
                                row.own_date),
                  0);
        std::optional<std::string> file = list_file();
        EXPECT_EQ(file.has_value(), row.taken);
        EXPECT_EQ(pushed(), row.taken ? 1 : 0);
        if (row.taken && file) {
            std::string out = command_output("openssl crl -inform DER -in " + *file + " -noout -lastupdate");
            EXPECT_NE(out.find("Dec  1 00:00:00 2026 GMT"), std::string::npos) << out;
            EXPECT_EQ(read_file(*file), *row.crl);
        }
    }
}

// What became of the peer's answer is kept for a connection that ends
// without a list: none sent, or why the one sent was not taken.
TEST_F(SslcaCrl, WhatBecameOfThePeersListIsNoted)
{
    const SslcaPki &pki = SslcaPki::get();
    const uint32_t newer_date = sslca_crl_date(crl_of(pki.crl_newer).get());
    struct Row {
        const char *what;
        const Bytes *crl; // the answer's one member, or none
        uint32_t own_date;
        SslcaPeerList peer;
        const char *why;
    } rows[] = {
        {"an empty answer", nullptr, 0, SslcaPeerList::none, ""},
        {"a newer list of the CA", &pki.crl_newer, 0, SslcaPeerList::taken, ""},
        {"a list as old as the own", &pki.crl_newer, newer_date, SslcaPeerList::not_taken,
         "not newer than the own list"},
        {"same name, signed by another key", &pki.crl_forged, 0, SslcaPeerList::not_taken,
         "not signed by the CA"},
        {"another CA's list", &pki.crl_other, 0, SslcaPeerList::not_taken,
         "issued by another CA, O=Example,CN=Other Root"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        fwCRLCache_Flush();
        SetPtr list(fwobj_newlist());
        if (row.crl)
            fwobj_append(list.get(), answer_entry(*row.crl).release());
        SslcaCrlNotes notes;
        EXPECT_EQ(sslca__put_crl_list(list.get(), leaf->Issuer(), holder.get(), nullptr, &params,
                                      row.own_date, &notes),
                  0);
        EXPECT_EQ(notes.peer, row.peer);
        EXPECT_EQ(notes.peer_why, row.why);
    }
}

TEST_F(SslcaCrl, EntriesWithoutAListFailUnsoundListsAreIgnored)
{
    SetPtr garbage(fwobj_new(""));
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    fwobj_putbinary(garbage.get(), "crl", junk, sizeof junk);
    EXPECT_EQ(sslca_put_crl(garbage.get(), leaf->Issuer(), holder.get(), dir.path().c_str(), &params, 0), 0);
    EXPECT_EQ(pushed(), 0);

    SetPtr empty(fwobj_new(""));
    EXPECT_EQ(sslca_put_crl(empty.get(), leaf->Issuer(), holder.get(), dir.path().c_str(), &params, 0), -1);
    EXPECT_EQ(sslca_put_crl(nullptr, leaf->Issuer(), holder.get(), nullptr, &params, 0), -1);
    EXPECT_EQ(sslca_put_crl(garbage.get(), leaf->Issuer(), nullptr, nullptr, &params, 0), -1);

    // A list takes its members in order and stops at the first failure.
    SetPtr list(fwobj_newlist());
    fwobj_append(list.get(), answer_entry(SslcaPki::get().crl_newer).release());
    fwobj_append(list.get(), fwobj_new(""));
    EXPECT_EQ(sslca_put_crl_list(list.get(), leaf->Issuer(), holder.get(), nullptr, &params, 0), -1);
    EXPECT_EQ(pushed(), 1) << "the first member was taken";
    EXPECT_EQ(sslca_put_crl_list(nullptr, leaf->Issuer(), holder.get(), nullptr, &params, 0), -1);
}

// read_crl in a product directory of the test's own: the must-use path
// first, else the management copy, else the CA's file in the directory;
// the given list only when no file was read.
class SslcaReadCrl : public SslcaCrl {
protected:
    void SetUp() override
    {
        SslcaCrl::SetUp();
        const char *fwdir = getenv("FWDIR");
        saved = fwdir ? std::optional<std::string>(fwdir) : std::nullopt;
        hvdir__reset();
        setenv("FWDIR", product.path().c_str(), 1);
        ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
        std::filesystem::create_directories(product.path() + "/conf");
    }
    void TearDown() override
    {
        hvdir__reset();
        saved ? setenv("FWDIR", saved->c_str(), 1) : unsetenv("FWDIR");
        SslcaCrl::TearDown();
    }

    // The update time of the list the cache holds for the reference CA.
    long cached_date()
    {
        fwGeneralName issuer(leaf->Issuer());
        int left = 0, reason = 0;
        fwCRL *crl =
            fwCRLCache_GetFromCache(fwCRLCache_TempCache(), &issuer, nullptr, 0, &left, params, 0, &reason);
        long date = crl != nullptr ? crl->thisUpdate() : 0;
        fwFreeCRL(crl);
        return date;
    }

    TempDir product;
    std::optional<std::string> saved;
};

TEST_F(SslcaReadCrl, FilesArePreferredInOrderAndTheGivenListLast)
{
    const SslcaPki &pki = SslcaPki::get();
    const long older = crl_of(pki.crl_older)->thisUpdate(), newer = crl_of(pki.crl_newer)->thisUpdate();
    fwString mgmt;
    ASSERT_EQ(fwca_get_crl_filename(mgmt), 0);
    const std::string must_use = product.path() + "/must_use.crl";
    char *per_ca = fwca_create_crl_file_name(dir.path().c_str(), leaf->Issuer());
    ASSERT_NE(per_ca, nullptr);
    const std::string per_ca_file = per_ca;
    free(per_ca);

    struct Row {
        const char *what;
        const Bytes *must_use, *mgmt, *per_ca, *given;
        long expected; // 0: nothing pushed
    } rows[] = {
        {"must-use path", &pki.crl_newer, &pki.crl_older, &pki.crl_older, nullptr, newer},
        {"must-use path missing, given list", nullptr, &pki.crl_older, nullptr, &pki.crl_newer, newer},
        {"management copy", nullptr, &pki.crl_newer, &pki.crl_older, nullptr, newer},
        {"the CA's file", nullptr, nullptr, &pki.crl_older, nullptr, older},
        {"given list only", nullptr, nullptr, nullptr, &pki.crl_newer, newer},
        {"nothing", nullptr, nullptr, nullptr, nullptr, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        fwCRLCache_Flush();
        std::filesystem::remove(must_use);
        std::filesystem::remove(mgmt.getstr());
        std::filesystem::remove(per_ca_file);
        if (row.must_use)
            write_file(product, "must_use.crl", *row.must_use);
        if (row.mgmt)
            write_file(product, "conf/ICA.crl", *row.mgmt);
        if (row.per_ca) {
            CrlPtr crl = crl_of(*row.per_ca);
            ASSERT_EQ(fwca_write_crl(crl.get(), dir.path().c_str()), 0);
        }
        fwCRL *given = row.given ? crl_of(*row.given).release() : nullptr;
        const bool must =
            row.must_use != nullptr || std::string(row.what) == "must-use path missing, given list";
        EXPECT_EQ(read_crl(given, dir.path().c_str(), leaf->Issuer(), &params, must ? must_use.c_str() : ""),
                  row.expected != 0 ? 0 : -1);
        EXPECT_EQ(cached_date(), row.expected);
    }
}

// Setting up the definitions reads the list of the CA that issued the own
// certificate into the cache, so that the first connection finds it there
// instead of reading the file inside its handshake.
TEST_F(SslcaReadCrl, TheOwnCasListIsReadAtSetUp)
{
    const SslcaPki &pki = SslcaPki::get();
    PkiPtr<fwPubKey> key = rsa_key("rsa1024");
    PkiPtr<fwCertifiedKey> own = certified_key("own", {leaf.get()}, ca.get(), key.get());
    ASSERT_EQ(holder->AddCertKey(own.get()), 0);
    write_file(product, "conf/ICA.crl", pki.crl_newer);
    fwCRLCache_Flush();
    ASSERT_EQ(cached_date(), 0);
    DefsPtr defs(sslcaInit(1, holder.get(), dir.path().c_str(), 0));
    ASSERT_NE(defs, nullptr);
    EXPECT_EQ(cached_date(), crl_of(pki.crl_newer)->thisUpdate());
}

} // namespace
