// The sslca session cache: keys, the stored value, reading back by peer and
// by session id, and the protection of the records that hold master
// secrets.
#include "auth/sslca/sslca_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/ctx/hvxssl.h"
#include "auth/ssl/ctx/hvxssl_params.h"
#include "auth/ssl/keys/ssl_keys_test_support.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/ssl/ssl_test_support.h"
#include "auth/sslca/internal/sslca_session_memo.h"
#include "auth/sslca/sslca_test_support.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/internal/hvdir_state.h"
#include "support/secret_watch.h"
#include "support/temp_dir.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/pk_object_test_support.h"
#include "trust/store/FileDB.h"
#include "trust/store/fdb.h"

namespace {

// The record of a client's session of a fresh anonymous-DH handshake: each
// call gives a new session id.
RecordPtr fresh_record()
{
    ParamsPtr client{hvxSSLparams_New(0)}, server{hvxSSLparams_New(0)};
    SSL_CTX_set_dh_auto(server->ctx.get(), 1);
    EXPECT_EQ(hvxSSLparams_SetCipherSuite(server.get(), "strong", "strong", HVXSSL_CIPHERS_ADH), 0);
    EXPECT_EQ(hvxSSLparams_SetCipherSuite(client.get(), "strong", "strong", HVXSSL_CIPHERS_ADH), 0);
    SslPair pair(client->ctx.get(), server->ctx.get());
    EXPECT_TRUE(pair.handshake());
    SessionPtr session(SSL_get1_session(pair.client.get()));
    RecordPtr record(hvxSSLsession_Save(hvxSSLsession_New()));
    EXPECT_EQ(hvxSSLsession_Verify(record.get(), session.get()), 0);
    return record;
}

std::string id_of(const hvxSSLsession *record)
{
    unsigned char id[32] = {};
    EXPECT_EQ(hvxSSLsession_GetId(record, id, 32), 0);
    return std::string(reinterpret_cast<char *>(id), 32);
}

mode_t mode_of(const std::string &path)
{
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A connection whose params carry the methods' definitions in slot 1, as
// the server's lookup by session id needs them.
class IdLookup {
public:
    IdLookup()
    {
        EXPECT_EQ(hvxSSLparams_SetAppData(params_.get(), 1, &defs_), 0);
        conn_.params.reset(hvxSSLparams_Save(params_.get()));
    }
    ~IdLookup() { conn_.params = nullptr; }
    IdLookup(const IdLookup &) = delete;
    IdLookup &operator=(const IdLookup &) = delete;

    // sslca_read_session_byId with the session id of record.
    int find(const hvxSSLsession *record, hvxSSLsession **out, fwKeyHolder *holder)
    {
        const std::string id = id_of(record);
        unsigned int id_len = 0;
        SSL_SESSION_get_id(hvxSSLsession_GetSSLSession(record), &id_len);
        return sslca_read_session_byId(&conn_, reinterpret_cast<const unsigned char *>(id.data()),
                                       int(id_len), out, holder);
    }

private:
    ParamsPtr params_{hvxSSLparams_New(0)};
    int defs_ = 0;
    _hvxSSL conn_;
};

TEST(SslcaSessionKey, SchemeInFourHexDigitsThenThePeer)
{
    struct Row {
        int scheme;
        const char *peer;
        const char *key; // null: refused
    } rows[] = {
        {7, "CN=gw-a,O=site-1", "0007CN=gw-a,O=site-1"},
        {12, "CN=gw-a,O=site-1", "000cCN=gw-a,O=site-1"},
        {0, "", "0000"},
        {0xffff, "p", "ffffp"},
        {-1, "p", nullptr},
        {0x10000, "p", nullptr},
        {1, nullptr, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.scheme);
        char key[64] = {};
        EXPECT_EQ(sslca_session_key(row.scheme, row.peer, key, sizeof key), row.key ? 0 : -1);
        if (row.key) {
            EXPECT_STREQ(key, row.key);
        }
    }
    char small[5];
    EXPECT_EQ(sslca_session_key(7, "p", small, sizeof small), -1) << "never cut short";
}

// The store in a product directory of the test's own, opened afresh.
class SslcaSession : public testing::Test {
protected:
    void SetUp() override
    {
        const char *fwdir = getenv("FWDIR");
        saved = fwdir ? std::optional<std::string>(fwdir) : std::nullopt;
        sslca__session_db_close();
        // The store's lock lives in the process's temporary directory.
        static TempDir locks;
        set_hv_temp_dir(locks.path().c_str());
        hvdir__reset();
        setenv("FWDIR", product.path().c_str(), 1);
        ASSERT_EQ(hvdir_init(nullptr, nullptr), 0);
        std::filesystem::create_directories(product.path() + "/database");
        store = product.path() + "/database/SessionCache_1";
    }
    void TearDown() override
    {
        sslca__session_db_close();
        fdb_set_dir_mode(0700);
        hvdir__reset();
        saved ? setenv("FWDIR", saved->c_str(), 1) : unsetenv("FWDIR");
    }

    TempDir product;
    std::string store;
    std::optional<std::string> saved;
    HolderPtr holder{fwKeyHolder_New()};
    const char *dir = "/nonexistent-but-given";
};

TEST_F(SslcaSession, WrittenSessionsReadBackByPeerAndSchemeOnly)
{
    RecordPtr a = fresh_record(), b = fresh_record();
    ASSERT_NE(id_of(a.get()), id_of(b.get()));
    ASSERT_EQ(sslca_write_session(7, "gw-a", a.get(), dir, holder.get()), 0);
    ASSERT_EQ(sslca_write_session(12, "gw-a", b.get(), dir, holder.get()), 0);

    struct Row {
        int scheme;
        const char *peer;
        const hvxSSLsession *expected;
    } rows[] = {{7, "gw-a", a.get()}, {12, "gw-a", b.get()}, {8, "gw-a", nullptr}, {7, "gw-b", nullptr}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.scheme) + row.peer);
        hvxSSLsession *out = nullptr;
        int rc = sslca_read_session(row.scheme, row.peer, &out, dir, holder.get());
        RecordPtr got(out);
        EXPECT_EQ(rc, row.expected ? 1 : -1);
        if (row.expected) {
            ASSERT_TRUE(got);
            EXPECT_EQ(hvxSSL_comp_session(got.get(), row.expected), 1);
            EXPECT_EQ(id_of(got.get()), id_of(row.expected));
        }
    }

    // The value is the id field, then the session buffer.
    unsigned char *value = nullptr;
    FileDB *db = sslca_get_session_db();
    ASSERT_NE(db, nullptr);
    int len = db->Get("0007gw-a", &value);
    ASSERT_GT(len, 32);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(value), 32), id_of(a.get()));
    EXPECT_EQ(len - 32, hvxSSLsession_ToBuf(a.get(), nullptr));
    free(value);

    // A null directory switches the cache off.
    hvxSSLsession *out = nullptr;
    EXPECT_EQ(sslca_read_session(7, "gw-a", &out, nullptr, holder.get()), -1);
    EXPECT_EQ(sslca_write_session(7, "gw-a", a.get(), nullptr, holder.get()), -1);
}

TEST_F(SslcaSession, ASessionWithTheStoredIdIsNotWrittenAgainANewOneReplacesIt)
{
    RecordPtr a = fresh_record(), b = fresh_record();
    ASSERT_EQ(sslca_write_session(7, "gw-a", a.get(), dir, holder.get()), 0);
    // The same session under another digest: a different value, the same id.
    RecordPtr same_id(hvxSSLsession_Save(hvxSSLsession_New()));
    ASSERT_EQ(hvxSSLsession_Verify(same_id.get(), hvxSSLsession_GetSSLSession(a.get())), 0);
    memset(same_id->md, 0x5A, sizeof same_id->md);
    FileDB *db = sslca_get_session_db();
    unsigned char *before = nullptr, *after = nullptr;
    int before_len = db->Get("0007gw-a", &before);
    ASSERT_EQ(sslca_write_session(7, "gw-a", same_id.get(), dir, holder.get()), 0);
    int after_len = db->Get("0007gw-a", &after);
    ASSERT_EQ(after_len, before_len);
    EXPECT_EQ(memcmp(before, after, size_t(before_len)), 0) << "the store is unchanged";
    free(after);

    ASSERT_EQ(sslca_write_session(7, "gw-a", b.get(), dir, holder.get()), 0);
    hvxSSLsession *out = nullptr;
    ASSERT_EQ(sslca_read_session(7, "gw-a", &out, dir, holder.get()), 1);
    RecordPtr got(out);
    EXPECT_EQ(id_of(got.get()), id_of(b.get()));
    free(before);
}

TEST_F(SslcaSession, LookupByIdNeedsTheMethodsParamsAndFindsTheSession)
{
    RecordPtr a = fresh_record(), b = fresh_record();
    ASSERT_EQ(sslca_write_session(7, "gw-a", a.get(), dir, holder.get()), 0);
    ASSERT_EQ(sslca_write_session(1, "gw-b", b.get(), dir, holder.get()), 0);

    ParamsPtr params{hvxSSLparams_New(0)};
    _hvxSSL conn;
    conn.params.reset(hvxSSLparams_Save(params.get()));
    const std::string id = id_of(b.get());
    const auto *idp = reinterpret_cast<const unsigned char *>(id.data());
    unsigned int session_id_len = 0;
    SSL_SESSION_get_id(hvxSSLsession_GetSSLSession(b.get()), &session_id_len);
    ASSERT_GT(session_id_len, 0u);
    hvxSSLsession *out = nullptr;
    EXPECT_EQ(sslca_read_session_byId(&conn, idp, int(session_id_len), &out, holder.get()), -1)
        << "no definitions in slot 1";
    int defs = 0;
    ASSERT_EQ(hvxSSLparams_SetAppData(params.get(), 1, &defs), 0);
    ASSERT_EQ(sslca_read_session_byId(&conn, idp, int(session_id_len), &out, holder.get()), 0);
    RecordPtr got(out);
    ASSERT_TRUE(got);
    EXPECT_EQ(hvxSSL_comp_session(got.get(), b.get()), 1);

    std::string unknown = id;
    unknown[0] = char(unknown[0] ^ 1);
    out = nullptr;
    EXPECT_EQ(sslca_read_session_byId(&conn, reinterpret_cast<const unsigned char *>(unknown.data()),
                                      int(session_id_len), &out, holder.get()),
              -1);
    EXPECT_EQ(out, nullptr);
    conn.params = nullptr;
}

// Each read of a stored record (by peer, by session id, and before a write
// to compare the stored id) takes its bytes, master secret included, into
// one holder, which goes wiped.
TEST_F(SslcaSession, ARecordReadGoesWipedWithItsHolder)
{
    RecordPtr a = fresh_record();
    ASSERT_EQ(sslca_write_session(7, "gw-a", a.get(), dir, holder.get()), 0);
    const size_t stored = 32 + size_t(hvxSSLsession_ToBuf(a.get(), nullptr));
    IdLookup lookup;
    struct Reader {
        const char *what;
        std::function<bool()> read;
    } readers[] = {
        {"by peer",
         [&] {
             hvxSSLsession *out = nullptr;
             int rc = sslca_read_session(7, "gw-a", &out, dir, holder.get());
             hvxSSLsession_Free(out);
             return rc == 1;
         }},
        {"by id",
         [&] {
             hvxSSLsession *out = nullptr;
             int rc = lookup.find(a.get(), &out, holder.get());
             hvxSSLsession_Free(out);
             return rc == 0;
         }},
        {"before a write", [&] { return sslca_write_session(7, "gw-a", a.get(), dir, holder.get()) == 0; }},
    };
    for (const Reader &r : readers) {
        SCOPED_TRACE(r.what);
        // Forgotten, the record is read from its file.
        sslca__memo_forget(nullptr);
        SecretWatch watch;
        const long before = sslca__memo_reads();
        ASSERT_TRUE(r.read());
        EXPECT_EQ(sslca__memo_reads() - before, 1);
        EXPECT_EQ(watch.count(stored), 1u);
        EXPECT_EQ(watch.unwiped(stored), 0u);
    }
}

// A record whose file is unchanged is read from the store once: reading it
// again, looking it up by id or storing the same session again reads no
// file. A record another process replaced is read again.
TEST_F(SslcaSession, AnUnchangedRecordIsReadOnceAndAReplacedOneAgain)
{
    RecordPtr a = fresh_record(), b = fresh_record();
    ASSERT_EQ(sslca_write_session(7, "gw-a", a.get(), dir, holder.get()), 0);
    ASSERT_EQ(sslca_write_session(7, "gw-x", b.get(), dir, holder.get()), 0);
    IdLookup lookup;

    // The value of "gw-a" as it is and as another process stores it.
    FileDB *db = sslca_get_session_db();
    unsigned char *value_b = nullptr;
    int len_b = db->Get("0007gw-x", &value_b);
    ASSERT_GT(len_b, 32);

    const long before = sslca__memo_reads();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        hvxSSLsession *out = nullptr;
        ASSERT_EQ(sslca_read_session(7, "gw-a", &out, dir, holder.get()), 1);
        RecordPtr got(out);
        EXPECT_EQ(hvxSSL_comp_session(got.get(), a.get()), 1);
        out = nullptr;
        ASSERT_EQ(lookup.find(a.get(), &out, holder.get()), 0);
        RecordPtr by_id(out);
        EXPECT_EQ(hvxSSL_comp_session(by_id.get(), a.get()), 1);
        ASSERT_EQ(sslca_write_session(7, "gw-a", a.get(), dir, holder.get()), 0);
    }
    // "gw-a" once; the lookup finds it first, in key order.
    EXPECT_EQ(sslca__memo_reads() - before, 1);

    ASSERT_EQ(db->Store("0007gw-a", value_b, len_b), 0);
    free(value_b);
    hvxSSLsession *out = nullptr;
    ASSERT_EQ(sslca_read_session(7, "gw-a", &out, dir, holder.get()), 1);
    RecordPtr got(out);
    EXPECT_EQ(id_of(got.get()), id_of(b.get()));
    EXPECT_EQ(sslca__memo_reads() - before, 2);
}

// Setting up a scheme's definitions reads that scheme's records, so that the
// first connection to each peer finds its record in memory: no file is read
// for it then. Other schemes' records, and definitions without the session
// cache, are left for their connections.
TEST_F(SslcaSession, TheSchemesRecordsAreReadWhenItsDefinitionsAreSetUp)
{
    RecordPtr a = fresh_record(), b = fresh_record(), c = fresh_record();
    ASSERT_EQ(sslca_write_session(7, "gw-a", a.get(), dir, holder.get()), 0);
    ASSERT_EQ(sslca_write_session(7, "gw-b", b.get(), dir, holder.get()), 0);
    ASSERT_EQ(sslca_write_session(8, "gw-a", c.get(), dir, holder.get()), 0);
    sslca__memo_forget(nullptr);

    long before = sslca__memo_reads();
    ASSERT_NE(DefsPtr(sslcaInit_Ex(7, holder.get(), dir, 0, 0)), nullptr);
    EXPECT_EQ(sslca__memo_reads() - before, 0);

    DefsPtr defs(sslcaInit_Ex(7, holder.get(), dir, 0, 1));
    ASSERT_NE(defs, nullptr);
    EXPECT_EQ(sslca__memo_reads() - before, 2);
    const struct {
        int scheme;
        const char *peer;
        const hvxSSLsession *stored;
        long reads_after;
    } reads[] = {{7, "gw-a", a.get(), 2}, {7, "gw-b", b.get(), 2}, {8, "gw-a", c.get(), 3}};
    for (const auto &r : reads) {
        SCOPED_TRACE(std::to_string(r.scheme) + r.peer);
        hvxSSLsession *out = nullptr;
        ASSERT_EQ(sslca_read_session(r.scheme, r.peer, &out, dir, holder.get()), 1);
        RecordPtr got(out);
        EXPECT_EQ(id_of(got.get()), id_of(r.stored));
        EXPECT_EQ(sslca__memo_reads() - before, r.reads_after);
    }
}

// The read at set-up takes at most 32 records, so that a store of many
// peers does not hold the set-up up; each record past them is read by its
// first connection, and those read ahead are not read again.
TEST_F(SslcaSession, TheReadAtSetUpStopsAfter32Records)
{
    RecordPtr a = fresh_record();
    const int stored = 33;
    for (int i = 0; i < stored; ++i)
        ASSERT_EQ(sslca_write_session(7, ("gw-" + std::to_string(i)).c_str(), a.get(), dir, holder.get()), 0);
    sslca__memo_forget(nullptr);

    const long before = sslca__memo_reads();
    DefsPtr defs(sslcaInit_Ex(7, holder.get(), dir, 0, 1));
    ASSERT_NE(defs, nullptr);
    EXPECT_EQ(sslca__memo_reads() - before, 32);
    for (int i = 0; i < stored; ++i) {
        hvxSSLsession *out = nullptr;
        ASSERT_EQ(sslca_read_session(7, ("gw-" + std::to_string(i)).c_str(), &out, dir, holder.get()), 1)
            << i;
        RecordPtr got(out);
    }
    EXPECT_EQ(sslca__memo_reads() - before, stored);
}

// A stored chain counts only while it anchors at a root CA the key holder
// still trusts: a record remembered from an earlier read is anchored again
// at each read, as a record read from its file is.
TEST_F(SslcaSession, ARememberedChainIsAnchoredAgainAtEachRead)
{
    const SslPki &pki = SslPki::get();
    CertPtr root = cert_of(pki.root), inter = cert_of(pki.inter), leaf = cert_of(pki.leaf),
            peer = cert_of(pki.peer);
    PkiPtr<fwRootCA> ca = root_ca_of(root.get());
    PkiPtr<fwPubKey> leaf_key = rsa_key("rsa1024");
    PkiPtr<fwCertifiedKey> own = certified_key("own", {leaf.get(), inter.get()}, ca.get(), leaf_key.get());
    holder->AddCA(ca.get());
    holder->AddCertKey(own.get());
    RecordPtr a = fresh_record();
    auto *chain = new fwCerts(0);
    for (fwCert *cert : {peer.get(), inter.get()}) {
        fwSavePKobj(cert); // for the chain, which takes it over
        chain->Add(cert);
    }
    a->peer_chain.reset(chain);
    ASSERT_EQ(hvxSSLsession_SetMD(a.get(), own.get()), 0);
    ASSERT_EQ(sslca_write_session(7, "gw-a", a.get(), dir, holder.get()), 0);

    hvxSSLsession *out = nullptr;
    ASSERT_EQ(sslca_read_session(7, "gw-a", &out, dir, holder.get()), 1);
    RecordPtr first(out);
    EXPECT_EQ(hvxSSLsession_GetRootCA(first.get()), ca.get());

    // The holder no longer trusts the root; the record's file is unchanged.
    ASSERT_EQ(holder->RemoveCA(ca.get()), 0);
    out = nullptr;
    EXPECT_NE(sslca_read_session(7, "gw-a", &out, dir, holder.get()), 1);
    RecordPtr second(out);
    EXPECT_EQ(second, nullptr);
}

// The records hold master secrets: the directory stays private whatever
// the process-wide directory mode or an earlier run left, records are
// private, and a value too short for the id field is refused.
TEST_F(SslcaSession, RecordsArePrivateAndShortValuesRefused)
{
    umask(0);
    fdb_set_dir_mode(0755);
    RecordPtr a = fresh_record();
    ASSERT_EQ(sslca_write_session(7, "gw-a", a.get(), dir, holder.get()), 0);
    EXPECT_EQ(mode_of(store), 0700u);
    EXPECT_EQ(mode_of(store + "/rec_0007gw-a"), 0600u);

    sslca__session_db_close();
    ASSERT_EQ(chmod(store.c_str(), 0755), 0);
    ASSERT_NE(sslca_get_session_db(), nullptr);
    EXPECT_EQ(mode_of(store), 0700u) << "a directory an earlier run left open";
    umask(022);

    // Values of every length below 32 bytes, and one just holding the id
    // field, give no session.
    unsigned char *value = nullptr;
    int len = sslca_get_session_db()->Get("0007gw-a", &value);
    ASSERT_GT(len, 32);
    for (int n : {0, 1, 31, 32}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(sslca_session_from_value(value, n, holder.get()), nullptr);
        ASSERT_EQ(sslca_get_session_db()->Store("0007gw-c", value, n > 0 ? n : 1), 0);
        hvxSSLsession *out = nullptr;
        EXPECT_EQ(sslca_read_session(7, "gw-c", &out, dir, holder.get()), -1);
    }
    RecordPtr whole(sslca_session_from_value(value, len, holder.get()));
    EXPECT_TRUE(whole);
    free(value);
}

} // namespace
