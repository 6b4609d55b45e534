// The certificate and revocation-list caches on disk: record keys, the
// record's bytes and expiry, the store class the environment chooses, and
// the garbage collection.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "cert/crl/crl_test_support.h"
#include "cert/dn/fwdn.h"
#include "cert/gn/fwgn.h"
#include "cert/x509/x509_test_support.h"
#include "runtime/os/os_hvdir.h"
#include "support/temp_dir.h"
#include "support/tool_files.h"
#include "trust/diskcache/Cert_Cache_DB.h"
#include "trust/diskcache/CrlDB.h"
#include "trust/diskcache/disk_cache_test_support.h"
#include "trust/store/store_test_support.h"
#include "trust/validate/clock_at.h"

namespace {

// The certificate as the library's decode call makes it; null when refused.
CertPtr decoded_cert(const Bytes &der)
{
    return CertPtr(fwCert_Decode(reinterpret_cast<const char *>(der.data()), static_cast<int>(der.size())));
}

// Copies the encoded bytes the object holds, so a test can compare what was stored with what was
// read back, byte for byte.
Bytes signed_der(const fwSigned &obj)
{
    return Bytes(obj.GetBuf(), obj.GetBuf() + obj.BufLen());
}

// Takes the key the cache allocated, copies it and frees it with free. A null key becomes the text
// "<null>", so a missing key can sit in the table of expected values beside real ones.
std::string key_text(char *key)
{
    std::string text = key == nullptr ? "<null>" : key;
    free(key);
    return text;
}

// Each test gets a fresh cache root and a separate temporary directory. Members are destroyed in
// reverse order, so alpha and both caches go before the directories they use.
class DiskCache : public testing::Test {
protected:
    void SetUp() override
    {
        // Set before either cache is placed, so whatever the library writes under its temporary
        // directory goes to locks, not to base.
        set_hv_temp_dir(locks.path().c_str());
        // Cleared so the caches get the class that the environment test shows for an unset
        // variable.
        unsetenv("FDB_ENV_LOCK_TYPE");
        ASSERT_EQ(certs.InitPath(base.path().c_str()), 0);
        ASSERT_EQ(crls.InitPath(base.path().c_str()), 0);
    }
    // Cleared again so a value set by the environment test does not reach later tests in the same
    // process.
    void TearDown() override { unsetenv("FDB_ENV_LOCK_TYPE"); }
    // Each cache keeps its records in its own subdirectory of the InitPath root. Tests read and
    // write these places directly.
    std::string cert_dir() const { return base.file("CertCache_1"); }
    std::string crl_dir() const { return base.file("CrlCache_1"); }

    TempDir base;
    TempDir locks;
    Cert_Cache_DB certs;
    CrlDB crls;
    // Made for every test before SetUp runs. A null means the decode refused the certificate, so
    // each test that uses alpha asserts on it first.
    CertPtr alpha = decoded_cert(self_signed_der({{"O", "Example"}, {"CN", "Alpha CA"}}));
};

// All three revocation-list cases expect one value: URI "ab" with suffix "c" joins to the same
// text as "abc", and an empty suffix counts as none. A general name with no value, or no subject
// at all, gives a null key.
TEST_F(DiskCache, KeyIsTheMd5OfTheTextWithItsNulLastByteFirst)
{
    const fwGeneralName abc(fwGN_URI, "abc", 3), ab(fwGN_URI, "ab", 2), none;
    const fwDN cn_abc("CN=abc");
    struct Case {
        std::string key;
        const char *expected;
    } cases[] = {
        {key_text(crls.Key(&abc, nullptr)), "2ad5f0d38619e6110941a92c4a667a14"},
        // The suffix joins the text before hashing.
        {key_text(crls.Key(&ab, "c")), "2ad5f0d38619e6110941a92c4a667a14"},
        {key_text(crls.Key(&abc, "")), "2ad5f0d38619e6110941a92c4a667a14"},
        {key_text(certs.Key(&cn_abc)), "9ce2d2181143596030ed4605f74d7c6e"},
        {key_text(crls.Key(&none, "c")), "<null>"},
        {key_text(certs.Key(nullptr)), "<null>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.key, c.expected);
}

// The record starts with the expiry as four little-endian bytes: 0x01020304 is written 04 03 02
// 01, and -2 is written fe ff ff ff. The stored field is the value a read then reports.
TEST_F(DiskCache, RecordIsTheClampedExpiryThenTheDer)
{
    ASSERT_NE(alpha, nullptr);
    const Bytes der = signed_der(*alpha);
    struct Case {
        long expiry;
        const char *bytes; // the first four bytes of the record
        long stored;
    } cases[] = {
        {0x01020304, "04030201", 0x01020304},
        {-2, "feffffff", -2},
        // Beyond the signed 32-bit range the expiry stands at its ends; a
        // plain cut would make 2^32 + 5 the long-gone time 5.
        {(1L << 32) + 5, "ffffff7f", INT32_MAX},
        {-(1L << 40), "00000080", INT32_MIN},
    };
    // Each Store under the same subject overwrites this one file, so each case reads the record
    // its own Store wrote.
    const std::string file = cert_dir() + "/rec_" + key_text(certs.Key(alpha->Subject()));
    for (const Case &c : cases) {
        ASSERT_EQ(certs.Store(alpha->Subject(), alpha.get(), c.expiry), 0) << c.expiry;
        Bytes record = read_file(file);
        ASSERT_GE(record.size(), 4u);
        EXPECT_EQ(hex(record.data(), 4), c.bytes) << c.expiry;
        EXPECT_EQ(Bytes(record.begin() + 4, record.end()), der) << c.expiry;

        long expiry = 12345;
        // A time one below the expiry still finds the record and reports the expiry; for
        // 0x01020304 the lookup time is 0x01020303.
        fwPKobjPtr<fwCert> found = certs.Get(alpha->Subject(), c.stored - 1, &expiry);
        ASSERT_NE(found, nullptr) << c.expiry;
        EXPECT_EQ(signed_der(*found), der);
        EXPECT_EQ(expiry, c.stored);
        // At the expiry itself the record has expired: Get returns null and leaves the out value
        // alone, which the 12345 sentinel shows.
        expiry = 12345;
        EXPECT_EQ(certs.Get(alpha->Subject(), c.stored, &expiry), nullptr) << c.expiry;
        EXPECT_EQ(expiry, 12345);
    }
    // After the last case the record holds INT32_MIN, so time 0 is already past it.
    EXPECT_EQ(certs.Get(alpha->Subject(), 0, nullptr), nullptr);
    // A null object is refused with -1 rather than written.
    EXPECT_EQ(certs.Store(alpha->Subject(), nullptr, 1), -1);
}

// The key is made from the subject's text. A name built from the same text finds the record. A
// name that is equal under name comparison but written in other letter case does not.
TEST_F(DiskCache, SubjectIsFoundByItsTextNotByNameEquality)
{
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(certs.Store(alpha->Subject(), alpha.get(), LONG_MAX), 0);
    long expiry = 0;
    const fwDN same(alpha->Subject()->GetStr());
    EXPECT_NE(certs.Get(&same, 0, &expiry), nullptr);

    std::string upper = alpha->Subject()->GetStr();
    for (char &c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const fwDN shouted(upper.c_str());
    ASSERT_TRUE(shouted == *alpha->Subject()) << "names compare without regard to case";
    EXPECT_EQ(certs.Get(&shouted, 0, &expiry), nullptr);

    // Remove gives 0 when a record went and -1 when there was none, so the second call fails.
    EXPECT_EQ(certs.Remove(&same), 0);
    EXPECT_EQ(certs.Get(alpha->Subject(), 0, &expiry), nullptr);
    EXPECT_EQ(certs.Remove(&same), -1);
}

// The key covers both the distribution point and the suffix, so the same point with no suffix
// misses a list stored under "root".
TEST_F(DiskCache, RevocationListsAreKeptByPointAndSuffix)
{
    const Bytes der = crl_der({{"O", "Example"}, {"CN", "Alpha CA"}});
    CrlPtr crl(new fwCRL(der.data(), static_cast<unsigned>(der.size())));
    ASSERT_TRUE(crl->OK());
    const fwGeneralName dp(fwGN_URI, "http://ca.example/ICA_CRL0.crl", 30);
    ASSERT_EQ(crls.Store(&dp, "root", crl.get(), 1000), 0);

    long expiry = 0;
    EXPECT_EQ(crls.Get(&dp, nullptr, 0, &expiry), nullptr);
    // Found at 999 with expiry 1000: a list is current only while the time is below its expiry.
    fwPKobjPtr<fwCRL> found = crls.Get(&dp, "root", 999, &expiry);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(signed_der(*found), der);
    EXPECT_EQ(expiry, 1000);
    // One file per record, named rec_ followed by the key.
    EXPECT_EQ(files(crl_dir()), std::set<std::string>{"rec_ac29ce9bde6d7400a6144f16af1f7ae2"});
    EXPECT_EQ(crls.Remove(&dp, "root"), 0);
    EXPECT_EQ(crls.Get(&dp, "root", 0, &expiry), nullptr);
}

// The bytes are written straight to disk under the keys the first test expects for dp and cn_abc,
// so Get reads exactly these bytes.
TEST_F(DiskCache, RecordsThatDoNotDecodeAreNotReturnedAndStay)
{
    const fwGeneralName dp(fwGN_URI, "abc", 3);
    const fwDN cn_abc("CN=abc");
    crls.FDB();
    certs.FDB();
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"expiry only", std::string("\xff\xff\xff\x7f", 4)},
        {"not DER", std::string("\xff\xff\xff\x7f", 4) + "garbage"},
        {"a certificate cut short", std::string("\xff\xff\xff\x7f", 4) + "\x30\x82\x01\x00\x30"},
    };
    for (const Case &c : cases) {
        base.write("CrlCache_1/rec_2ad5f0d38619e6110941a92c4a667a14", c.bytes);
        base.write("CertCache_1/rec_9ce2d2181143596030ed4605f74d7c6e", c.bytes);
        long expiry = 0;
        EXPECT_EQ(crls.Get(&dp, nullptr, 0, &expiry), nullptr) << c.name;
        EXPECT_EQ(certs.Get(&cn_abc, 0, &expiry), nullptr) << c.name;
        // A record that fails to decode is not deleted by Get: its file keeps the size just
        // written.
        EXPECT_EQ(read_file(base.file("CrlCache_1/rec_2ad5f0d38619e6110941a92c4a667a14")).size(),
                  c.bytes.size());
    }
    // A certificate record read by the revocation-list cache is no list.
    ASSERT_NE(alpha, nullptr);
    // A valid expiry followed by certificate DER still reads as null from the revocation-list
    // cache.
    const Bytes der = signed_der(*alpha);
    base.write("CrlCache_1/rec_2ad5f0d38619e6110941a92c4a667a14",
               std::string("\xff\xff\xff\x7f", 4) + std::string(der.begin(), der.end()));
    long expiry = 0;
    EXPECT_EQ(crls.Get(&dp, nullptr, 0, &expiry), nullptr);
}

// Only the exact texts NO_LOCK and LOCK_WRITE choose another class. Lower case, a trailing space,
// an empty value, LOCK_ALL and an unset variable all give FileDB_Safe.
TEST_F(DiskCache, EnvironmentChoosesTheStoreClassByExactValue)
{
    struct Case {
        const char *value; // null: not set
        const std::type_info &type;
    } cases[] = {
        {nullptr, typeid(FileDB_Safe)},
        {"NO_LOCK", typeid(FileDB)},
        {"LOCK_WRITE", typeid(FileDB_WriteSafe)},
        {"LOCK_ALL", typeid(FileDB_Safe)},
        {"no_lock", typeid(FileDB_Safe)},
        {"NO_LOCK ", typeid(FileDB_Safe)},
        {"", typeid(FileDB_Safe)},
    };
    for (const Case &c : cases) {
        if (c.value == nullptr)
            unsetenv("FDB_ENV_LOCK_TYPE");
        else
            setenv("FDB_ENV_LOCK_TYPE", c.value, 1);
        // Fresh caches are made each round after the variable is set, so the class seen belongs to
        // this round's value.
        Cert_Cache_DB cache;
        CrlDB crl_cache;
        ASSERT_EQ(cache.InitPath(base.path().c_str()), 0);
        ASSERT_EQ(crl_cache.InitPath(base.path().c_str()), 0);
        ASSERT_NE(cache.FDB(), nullptr);
        ASSERT_NE(crl_cache.FDB(), nullptr);
        const auto &cert_store = *cache.FDB();
        const auto &crl_store = *crl_cache.FDB();
        // typeid of the referenced object gives its dynamic class, not the declared one.
        EXPECT_EQ(typeid(cert_store), c.type) << (c.value ? c.value : "not set");
        EXPECT_EQ(typeid(crl_store), c.type) << (c.value ? c.value : "not set");
    }
}

TEST_F(DiskCache, GarbageCollectionKeepsOnlyCurrentReadableRecords)
{
    // Long before the wall clock: a record still current on the validation
    // clock has expired on the wall clock, so it shows which one is read.
    const long now = 1000000000;
    ClockAt clock(now);
    CertPtr beta = decoded_cert(self_signed_der({{"CN", "Beta CA"}}, 2));
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    // alpha is current for an hour after now, and beta expired one second before it.
    ASSERT_EQ(certs.Store(alpha->Subject(), alpha.get(), now + 3600), 0);
    ASSERT_EQ(certs.Store(beta->Subject(), beta.get(), now - 1), 0);
    // Three more entries test the collector: a rec_ file too short to hold an expiry, a file
    // without the rec_ prefix, and a rec_ symlink to a path the test never creates.
    base.write("CertCache_1/rec_short", "abc");
    base.write("CertCache_1/notes", "not a record");
    ASSERT_EQ(symlink(base.file("outside").c_str(), base.file("CertCache_1/rec_link").c_str()), 0);
    const std::string current = "rec_" + key_text(certs.Key(alpha->Subject()));

    certs.GarbageCollector();
    // The expired record, the short record and the link all go. The current record stays, and
    // notes, which lacks the rec_ prefix, stays as well.
    EXPECT_EQ(files(cert_dir()), (std::set<std::string>{current, "notes"}));
    // The store still has its locker after collecting.
    EXPECT_FALSE(certs.FDB()->Locker() == nullptr);

    const Bytes der = crl_der({{"CN", "Beta CA"}});
    CrlPtr crl(new fwCRL(der.data(), static_cast<unsigned>(der.size())));
    const fwGeneralName dp(fwGN_URI, "abc", 3);
    // A revocation list that expired one second before now is collected too, leaving its directory
    // empty.
    ASSERT_EQ(crls.Store(&dp, nullptr, crl.get(), now - 1), 0);
    crls.GarbageCollector();
    EXPECT_EQ(files(crl_dir()), std::set<std::string>{});
}

// Until InitPath succeeds a cache has no store: Store fails with -1, Get finds nothing, and a null
// path is refused.
TEST_F(DiskCache, PathMovesTheCacheAndDestroyRemovesItsDirectory)
{
    ASSERT_NE(alpha, nullptr);
    Cert_Cache_DB unplaced;
    long expiry = 0;
    EXPECT_EQ(unplaced.FDB(), nullptr);
    EXPECT_EQ(unplaced.Store(alpha->Subject(), alpha.get(), LONG_MAX), -1);
    EXPECT_EQ(unplaced.Get(alpha->Subject(), 0, &expiry), nullptr);
    EXPECT_EQ(unplaced.InitPath(nullptr), -1);

    ASSERT_EQ(certs.Store(alpha->Subject(), alpha.get(), LONG_MAX), 0);
    TempDir elsewhere;
    // Placing the cache again sends reads and writes to the new root. The old directory is not
    // touched and keeps its one record.
    ASSERT_EQ(certs.InitPath(elsewhere.path().c_str()), 0);
    EXPECT_EQ(certs.Get(alpha->Subject(), 0, &expiry), nullptr);
    EXPECT_EQ(files(cert_dir()).size(), 1u) << "the old place keeps its records";

    ASSERT_EQ(certs.Store(alpha->Subject(), alpha.get(), LONG_MAX), 0);
    // Destroy deletes the cache directory under the current root, yet the cache stays usable: the
    // next Store succeeds and Get finds the record.
    certs.Destroy();
    EXPECT_EQ(access(elsewhere.file("CertCache_1").c_str(), F_OK), -1);
    ASSERT_EQ(certs.Store(alpha->Subject(), alpha.get(), LONG_MAX), 0);
    EXPECT_NE(certs.Get(alpha->Subject(), 0, &expiry), nullptr);
    // LONG_MAX was clamped when stored, so the expiry read back is INT32_MAX.
    EXPECT_EQ(expiry, INT32_MAX);
}

} // namespace
