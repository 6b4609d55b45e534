/*
 * Exercises the key holder through its public lookups and through its implementation object. Root
 * CAs and certified keys are added, then found again by name, DN, id, issuing CA or sub-CA, and a
 * default key is picked from the CA types. Each test builds its objects from the shared HolderPki
 * certificates with root_ca and cert_key, and keeps each holder in a Shared handle. Mode tests
 * create holders with fwKeyHolder_with_cache and compare the list, the memory cache and the
 * on-disk intermediate store; that store needs its path and the library temp directory set before
 * a holder reads it. Later tests cover merging with +=, rebuilding key chains with
 * fwKeyHolder_Sort, and the short debug dump.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/os/os_hvdir.h"
#include "support/temp_dir.h"
#include "trust/anchor/IntermediateCA_db.h"
#include "trust/holder/fwSWKeyHolder.h"
#include "trust/holder/holder_test_support.h"
#include "trust/validate/clock_at.h"

namespace {

using Holder = Shared<fwKeyHolder>;

// Gives a holder from fwKeyHolder_New in the Shared handle; the mode tests build theirs with
// fwKeyHolder_with_cache instead.
Holder new_holder()
{
    return Holder(fwKeyHolder_New());
}

// Collects the holder's root CA names in iteration order, writing "<null>" for a CA whose Name()
// is null, so a bare CA still shows in the list and std::string is never built from a null
// pointer.
std::vector<std::string> ca_names(fwKeyHolder &holder)
{
    std::vector<std::string> out;
    // RootCAs() returns an iterator that this function deletes through unique_ptr when it returns.
    std::unique_ptr<fwRootCA_iterator> it(holder.RootCAs());
    for (; it->Curr(); it->Next())
        out.push_back(it->Curr()->Name() ? it->Curr()->Name() : "<null>");
    return out;
}

// Name() prefers the given name, and both a null and an empty name fall back to the subject text.
// With neither a name nor a certificate, Name() and DN() are both null.
TEST(HolderRootCA, NameFallsBackToTheSubjectText)
{
    auto root = shared_cert(HolderPki::get().root);
    auto named = root_ca("trusted", root.get());
    auto unnamed = root_ca(nullptr, root.get());
    auto empty = root_ca("", root.get());
    auto bare = root_ca(nullptr, nullptr);
    EXPECT_STREQ(named->Name(), "trusted");
    EXPECT_STREQ(unnamed->Name(), root->Subject()->GetStr());
    EXPECT_STREQ(empty->Name(), root->Subject()->GetStr());
    EXPECT_EQ(bare->Name(), nullptr);
    EXPECT_EQ(bare->DN(), nullptr);
}

TEST(HolderLookups, RootCAsByNameDnAndId)
{
    auto root = shared_cert(HolderPki::get().root);
    auto other = shared_cert(HolderPki::get().other);
    // The trailing arguments give CA type 0, purpose 255 and a five-byte id. no_id has no id and
    // no name, so it is known only by its certificate's subject text.
    auto five = root_ca("five", root.get(), 0, 255, "\x01\x02\x03\x04\x05");
    auto no_id = root_ca(nullptr, other.get());
    Holder holder = new_holder();
    holder->AddCA(five.get());
    holder->AddCA(no_id.get());

    // Each case gives an id, the length passed and the CA expected. A matching four-byte prefix
    // with length 4 finds nothing, and so does a changed last byte, so an id must match in both
    // length and content.
    struct Case {
        const char *id;
        int len;
        fwRootCA *expect;
    } cases[] = {
        {"\x01\x02\x03\x04\x05", 5, five.get()},
        {"\x01\x02\x03\x04\x05", 4, nullptr}, // same first four bytes, other length
        {"\x01\x02\x03\x04\x06", 5, nullptr},
        {nullptr, 5, no_id.get()}, // a null id finds a CA without id
    };
    // Two rows share the same id text, so the length is printed on failure to tell them apart.
    for (const Case &c : cases)
        EXPECT_EQ(holder->CAByID(reinterpret_cast<const unsigned char *>(c.id), c.len), c.expect) << c.len;

    EXPECT_EQ(holder->CAByName("five"), five.get());
    EXPECT_EQ(holder->CAByName(other->Subject()->GetStr()), no_id.get()) << "the name of an unnamed CA";
    EXPECT_EQ(holder->CAByName("FIVE"), nullptr) << "names compare byte for byte";
    EXPECT_EQ(holder->CAByName(nullptr), nullptr);
    EXPECT_EQ(holder->CAByDN(other->Subject()), no_id.get());
    // Upper-casing the subject text gives a DN whose string differs from the stored one, yet
    // CAByDN still finds no_id. So DNs are compared as names, unlike CAByName, which treats "FIVE"
    // and "five" as different.
    std::string text = other->Subject()->GetStr();
    for (char &ch : text)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    fwDN upper(text.c_str());
    EXPECT_EQ(holder->CAByDN(&upper), no_id.get()) << "DNs compare by name equality";
    EXPECT_EQ(holder->CAByDN(nullptr), nullptr);

    // Before this CA without DN is added, CAByDN(nullptr) found nothing because every stored CA
    // had a DN.
    auto bare = root_ca("bare", nullptr);
    holder->AddCA(bare.get());
    EXPECT_EQ(holder->CAByDN(nullptr), bare.get()) << "a null DN finds a CA without DN";
}

// anchored has a name, a leaf-then-intermediate chain, the root CA and id "id-1", while loose has
// none of these. A null name or DN finds loose, whose field is absent, but a null CA DN finds
// neither key.
TEST(HolderLookups, CertifiedKeysByNameDnIdCaAndSubCa)
{
    const HolderPki &pki = HolderPki::get();
    auto root = shared_cert(pki.root), inter = shared_cert(pki.inter), leaf = shared_cert(pki.leaf);
    auto key = private_key();
    auto ca = root_ca("root", root.get());
    auto anchored = cert_key("anchored", chain_of({leaf.get(), inter.get()}), ca.get(), key.get(), "id-1");
    auto loose = cert_key(nullptr, chain_of({}), nullptr, key.get());
    Holder holder = new_holder();
    // HasKeys gives 0 on an empty holder and 1 once keys are stored.
    EXPECT_EQ(holder->HasKeys(), 0);
    holder->AddCertKey(loose.get());
    holder->AddCertKey(anchored.get());
    EXPECT_EQ(holder->HasKeys(), 1);

    EXPECT_EQ(holder->CertKeyByName("anchored"), anchored.get());
    EXPECT_EQ(holder->CertKeyByName(nullptr), loose.get()) << "no name and no chain: the name stays null";
    // The C wrapper differs from the member function: a null name gives null instead of the
    // unnamed key, and a null holder also gives null.
    EXPECT_EQ(fwKeyHolder_CertKeyByName(holder.get(), nullptr), nullptr);
    EXPECT_EQ(fwKeyHolder_CertKeyByName(nullptr, "anchored"), nullptr);
    EXPECT_EQ(fwKeyHolder_CertKeyByName(holder.get(), "anchored"), anchored.get());
    // A key is found by the subject of its chain's first certificate, here the leaf.
    EXPECT_EQ(holder->CertKeyByDN(leaf->Subject()), anchored.get());
    EXPECT_EQ(holder->CertKeyByDN(nullptr), loose.get());
    EXPECT_EQ(holder->CertKeyByID(reinterpret_cast<const unsigned char *>("id-1"), 4), anchored.get());
    EXPECT_EQ(holder->CertKeyByCADN(root->Subject()), anchored.get());
    EXPECT_EQ(holder->CertKeyByCADN(nullptr), nullptr) << "keys without root CA never match";
    // CertKeyBySubCA takes the DN by reference and finds the key whose chain holds the
    // intermediate. The root is only the key's CA and is not in its chain, so it finds nothing.
    EXPECT_EQ(holder->CertKeyBySubCA(*inter->Subject()), anchored.get());
    EXPECT_EQ(holder->CertKeyBySubCA(*root->Subject()), nullptr);
    // Removal gives 0 the first time and -1 once the key is no longer stored.
    EXPECT_EQ(holder->RemoveCertKey(loose.get()), 0);
    EXPECT_EQ(holder->RemoveCertKey(loose.get()), -1);
}

TEST(HolderLookups, DefaultKeyFollowsTheCaTypes)
{
    auto root = shared_cert(HolderPki::get().root);
    auto key = private_key();
    // Each case adds one key per listed type, in order. Its root CA has that type, or it has no CA
    // for -1, and the case names the key CertKeyByDefault must return. A key without a root CA is
    // never chosen: {-1, 3} picks the second key and {-1, -1} none. {3, 3} shows that among equal
    // types the later key is returned.
    struct Case {
        std::vector<int> types; // -1: a key without root CA
        int expect;             // index of the default key, -1 for none
    } cases[] = {
        {{4, 3, 4}, 2}, {{3, 3}, 1},    {{4, 2, 1}, 1}, {{3, 4, 3}, 1},
        {{-1, 3}, 1},   {{-1, -1}, -1}, {{}, -1},       {{1, 2}, 0},
    };
    for (const Case &c : cases) {
        Holder holder = new_holder();
        std::vector<Shared<fwCertifiedKey>> keys;
        for (int type : c.types) {
            auto ca = type < 0 ? nullptr : root_ca("ca", root.get(), type);
            keys.push_back(cert_key("k", chain_of({}), ca.get(), key.get()));
            holder->AddCertKey(keys.back().get());
        }
        // Turns the expected index into the key pointer, or null for -1. The type list is printed
        // on failure to name the case.
        fwCertifiedKey *expect = c.expect < 0 ? nullptr : keys[static_cast<size_t>(c.expect)].get();
        EXPECT_EQ(holder->CertKeyByDefault(), expect) << ::testing::PrintToString(c.types);
    }
}

// A CA whose purpose has FW_PURPOSE_NOT_ROOT set does not count for HasRootCAs, even when it is
// the only CA held. After the plain CA is removed, the count is back to 0, and a second removal
// fails with -1.
TEST(HolderLookups, HasRootCAsIgnoresCasMarkedNotRoot)
{
    auto root = shared_cert(HolderPki::get().root);
    auto marked = root_ca("marked", root.get(), 0, FW_PURPOSE_NOT_ROOT | 1);
    auto plain = root_ca("plain", root.get(), 0, 255);
    Holder holder = new_holder();
    EXPECT_EQ(holder->HasRootCAs(), 0);
    holder->AddCA(marked.get());
    EXPECT_EQ(holder->HasRootCAs(), 0);
    holder->AddCA(plain.get());
    EXPECT_EQ(holder->HasRootCAs(), 1);
    EXPECT_EQ(holder->RemoveCA(plain.get()), 0);
    EXPECT_EQ(holder->RemoveCA(plain.get()), -1);
    EXPECT_EQ(holder->HasRootCAs(), 0);
}

TEST(HolderModes, CacheModeKeepsRootCAsOutOfTheList)
{
    auto root = shared_cert(HolderPki::get().root);
    auto ca = root_ca("root", root.get());
    // Each mode takes the CA with 0. RootCA_Lookup on the implementation finds it in all three,
    // but CAByDN and HasRootCAs see it only outside FW_KH_MODE_CACHE. In cache mode the CA is
    // therefore kept only in the cache, and removal clears it from there as well.
    for (int mode : {int(FW_KH_MODE_LIST), int(FW_KH_MODE_CACHE), 2}) {
        Holder holder(fwKeyHolder_with_cache(4, 0, mode));
        EXPECT_EQ(holder->AddCA(ca.get()), 0);
        bool cached = mode == FW_KH_MODE_CACHE;
        EXPECT_EQ(holder->imp()->RootCA_Lookup(*root->Subject()), ca.get()) << mode;
        EXPECT_EQ(holder->CAByDN(root->Subject()), cached ? nullptr : ca.get()) << mode;
        EXPECT_EQ(holder->HasRootCAs(), cached ? 0 : 1) << mode;
        EXPECT_EQ(holder->RemoveCA(ca.get()), 0) << mode;
        EXPECT_EQ(holder->imp()->RootCA_Lookup(*root->Subject()), nullptr) << mode;
    }
    Holder cached(fwKeyHolder_with_cache(4, 0, FW_KH_MODE_CACHE));
    auto bare = root_ca("bare", nullptr);
    EXPECT_EQ(cached->AddCA(bare.get()), -1) << "a root CA without DN cannot be cached";
    // A null CA is refused with -1, as is a CA without DN.
    EXPECT_EQ(cached->AddCA(nullptr), -1);
}

// AddIntermediateCA returns 0 in every mode, but only a mode other than FW_KH_MODE_LIST keeps the
// certificate where GetIntermediateCA and IntermediateCAsCount see it. Removal empties that store
// again, and a null certificate fails with -1 in every mode.
TEST(HolderModes, IntermediateCAsAreRetrievedOnlyWithRetrievalOn)
{
    auto inter = shared_cert(HolderPki::get().inter);
    for (int mode : {int(FW_KH_MODE_LIST), int(FW_KH_MODE_CACHE), 2}) {
        Holder holder(fwKeyHolder_with_cache(4, 0, mode));
        fwKeyHolder_imp *imp = holder->imp();
        bool on = mode != FW_KH_MODE_LIST;
        EXPECT_EQ(holder->AddIntermediateCA(inter.get()), 0) << mode;
        EXPECT_EQ(imp->GetIntermediateCA(*inter->Subject()), on ? inter.get() : nullptr) << mode;
        EXPECT_EQ(imp->IntermediateCAsCount(), on ? 1 : 0) << mode;
        EXPECT_EQ(imp->RemoveIntermediateCA(inter.get()), 0) << mode;
        EXPECT_EQ(imp->GetIntermediateCA(*inter->Subject()), nullptr) << mode;
        EXPECT_EQ(holder->AddIntermediateCA(nullptr), -1) << mode;
    }
}

// A holder made after others have run must find the intermediate by its subject only when a record
// with that very certificate is on disk and still in date at the validation clock.
TEST(HolderModes, IntermediateLearntOnceIsFoundOnDiskByAFreshHolder)
{
    auto inter = shared_cert(HolderPki::get().inter);
    auto root = shared_cert(HolderPki::get().root);
    const fwDN &name = *inter->Subject();
    struct Case {
        const char *what;
        // What earlier holders (and the disk) did before the fresh one asks.
        std::function<void()> before;
        bool found;
        bool past_end = false; // asked with the validation clock past the CA's end
    };
    // Each case runs against its own empty store directory. "learnt" writes a record through a
    // holder that is dropped at once, "other subject" stores the root's certificate under the
    // intermediate's name, and the last case moves the clock 60 seconds past notAfter.
    const Case cases[] = {
        {"learnt", [&] { Holder(fwKeyHolder_with_cache(4, 0, 1))->AddIntermediateCA(inter.get()); }, true},
        {"learnt and removed",
         [&] {
             Holder earlier(fwKeyHolder_with_cache(4, 0, 1));
             earlier->AddIntermediateCA(inter.get());
             earlier->imp()->RemoveIntermediateCA(inter.get());
         },
         false},
        // A record under the name that holds another CA's certificate.
        {"other subject", [&] { g_IntermediateCA_db.Store(&name, root.get(), inter->notAfter()); }, false},
        {"nothing", [] {}, false},
        {"learnt, asked after its end",
         [&] { Holder(fwKeyHolder_with_cache(4, 0, 1))->AddIntermediateCA(inter.get()); }, false, true},
    };
    // The store's lock lives in the library's temporary directory.
    const char *old_temp = _get_hv_temp_dir();
    // The earlier value is copied into a string so that it can be set back after the loop.
    const std::string saved_temp = old_temp ? old_temp : "";
    TempDir locks;
    // Set before any holder is made, so every case's store takes its locks under this test's
    // directory.
    set_hv_temp_dir(locks.path().c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The path must be set before before() runs, because that is when earlier holders write
        // their records. A fresh directory per case keeps records from leaking between cases.
        ASSERT_EQ(IntermediateCA_db_set_path(dir.path().c_str()), 0);
        c.before();
        // The optional holds a ClockAt only for the past-end case, and it is destroyed at the end
        // of the iteration, after the fresh holder's lookup.
        std::optional<ClockAt> clock;
        if (c.past_end)
            clock.emplace(inter->notAfter() + 60);
        Holder fresh(fwKeyHolder_with_cache(4, 0, 1));
        fwCert *got = fresh->imp()->GetIntermediateCA(name);
        // ASSERT ends the case when the outcome differs, so the later checks run only on a
        // matching result.
        ASSERT_EQ(got != nullptr, c.found);
        EXPECT_EQ(fresh->imp()->IntermediateCAsCount(), c.found ? 1 : 0);
        if (got) {
            // The returned certificate must carry exactly the intermediate's DER bytes, which
            // rules out the root's certificate stored under the same name.
            EXPECT_EQ(Bytes(got->GetBuf(), got->GetBuf() + got->BufLen()), HolderPki::get().inter);
            // Now held by the memory cache: the next lookup does not read the disk.
            IntermediateCA_db_remove();
            EXPECT_EQ(fresh->imp()->GetIntermediateCA(name), got);
        }
        // Called for every case, including those that found nothing, before the next case sets a
        // new path.
        IntermediateCA_db_remove();
    }
    // The earlier temp directory is set back only if there was one.
    if (!saved_temp.empty())
        set_hv_temp_dir(saved_temp.c_str());
}

// += adds the very same CA and key objects, so the pointers compare equal. Adding a holder to
// itself leaves exactly two "root" entries rather than repeating over entries as they are
// appended.
TEST(HolderMerge, SharesEveryObjectAndStopsWhenAddedToItself)
{
    auto root = shared_cert(HolderPki::get().root);
    auto key = private_key();
    auto ca = root_ca("root", root.get());
    auto ck = cert_key("key", chain_of({root.get()}), ca.get(), key.get());
    Holder from = new_holder();
    from->AddCA(ca.get());
    from->AddCertKey(ck.get());
    Holder into = new_holder();
    *into += *from;
    EXPECT_EQ(into->CAByName("root"), ca.get()) << "shared, not copied";
    EXPECT_EQ(into->CertKeyByName("key"), ck.get());
    *into += *into;
    EXPECT_EQ(ca_names(*into), (std::vector<std::string>{"root", "root"}));
}

// A holder as a key file may give it: the end-entity certificate, its
// intermediate and the root all as root CAs, the first with the id of the
// one certified key.
TEST(HolderSort, MovesEndEntityAndIntermediateIntoTheKeyChain)
{
    const HolderPki &pki = HolderPki::get();
    auto root = shared_cert(pki.root), inter = shared_cert(pki.inter), leaf = shared_cert(pki.leaf);
    auto key = private_key();
    // The end-entity CA carries the id "key-id", the same six bytes as ck's id, which IdLen checks
    // on the rebuilt key.
    auto ee_ca = root_ca("ee", leaf.get(), 0, 255, "key-id");
    auto inter_ca = root_ca("inter", inter.get());
    auto top_ca = root_ca("top", root.get());
    auto ck = cert_key("mine", chain_of({}), nullptr, key.get(), "key-id");
    Holder old = new_holder();
    for (fwRootCA *ca : {ee_ca.get(), inter_ca.get(), top_ca.get()})
        old->AddCA(ca);
    old->AddCertKey(ck.get());

    // Sort gives a separate holder, which is wrapped here as well. Only the top CA stays a root
    // CA, and the end-entity and intermediate CAs become the key's chain, leaf first.
    Holder sorted(fwKeyHolder_Sort(old.get()));
    ASSERT_TRUE(sorted);
    EXPECT_EQ(ca_names(*sorted), std::vector<std::string>{"top"});
    EXPECT_EQ(sorted->CAByName("top"), top_ca.get());
    fwCertifiedKey *rebuilt = sorted->CertKeyByName("mine");
    ASSERT_NE(rebuilt, nullptr);
    // Sort makes a new certified key rather than handing back ck; the private key object is still
    // shared.
    EXPECT_NE(rebuilt, ck.get());
    EXPECT_EQ(subjects(rebuilt->Chain()),
              (std::vector<std::string>{leaf->Subject()->GetStr(), inter->Subject()->GetStr()}));
    EXPECT_EQ(rebuilt->RootCA(), top_ca.get());
    EXPECT_EQ(rebuilt->Key(), key.get());
    EXPECT_EQ(rebuilt->IdLen(), 6);
    // A null holder gives null.
    EXPECT_EQ(fwKeyHolder_Sort(nullptr), nullptr);
}

// The marked root and the CA without certificate stay out of the sorted holder's root CAs. The
// bare one is reported in the debug output with its name in parentheses.
TEST(HolderSort, SkipsBadAndMarkedCasAndEndsAtAMarkedSelfSignedRoot)
{
    const HolderPki &pki = HolderPki::get();
    auto root = shared_cert(pki.root), inter = shared_cert(pki.inter);
    auto key = private_key();
    auto marked = root_ca("marked", root.get(), 0, FW_PURPOSE_NOT_ROOT);
    auto bare = root_ca("bare", nullptr);
    auto inter_ca = root_ca("mine", inter.get());
    auto ck = cert_key("mine", chain_of({}), nullptr, key.get());
    Holder old = new_holder();
    for (fwRootCA *ca : {marked.get(), bare.get(), inter_ca.get()})
        old->AddCA(ca);
    old->AddCertKey(ck.get());
    Holder sorted;
    // Sort runs inside debug_lines so that its messages end up in the text searched on the next
    // line.
    std::string lines = debug_lines([&] { sorted.reset(fwKeyHolder_Sort(old.get())); });
    EXPECT_NE(lines.find("fwKeyHolder_Sort: Bad certificate (bare)"), std::string::npos) << lines;
    // The marked root is skipped, yet it still issued the intermediate, so
    // no root CA stays. The key's walk (found by name) ends at the
    // self-signed root instead of appending it again and again.
    EXPECT_EQ(sorted->HasRootCAs(), 0);
    fwCertifiedKey *rebuilt = sorted->CertKeyByName("mine");
    ASSERT_NE(rebuilt, nullptr);
    // Exactly two subjects show that the self-signed root was appended once and not repeated.
    EXPECT_EQ(subjects(rebuilt->Chain()),
              (std::vector<std::string>{inter->Subject()->GetStr(), root->Subject()->GetStr()}));
    EXPECT_EQ(rebuilt->RootCA(), nullptr);
}

// Two CA certificates that name each other as issuer: neither is top level,
// and walking the issuers must end.
TEST(HolderSort, IssuerCycleEndsWithoutAnchor)
{
    // A is self-signed, and B is issued under A's name with A's key. A second certificate for A is
    // then issued under B's name with B's key, and only that second A and B go into the holder, so
    // each names the other as issuer.
    ToolCerts tool;
    Bytes a = tool.self_signed(test_key("ec"), "/CN=Cycle A");
    std::string a_pem = tool.pem_file("a", a);
    Bytes b = tool.issued(test_key("rsa1024"), "/CN=Cycle B", a_pem, test_key("ec"));
    std::string b_pem = tool.pem_file("b", b);
    Bytes a_by_b = tool.issued(test_key("ec"), "/CN=Cycle A", b_pem, test_key("rsa1024"));
    auto cert_a = shared_cert(a_by_b), cert_b = shared_cert(b);
    auto key = private_key();
    auto ca_a = root_ca("a", cert_a.get());
    auto ca_b = root_ca("b", cert_b.get());
    auto ck = cert_key("a", chain_of({}), nullptr, key.get());
    Holder old = new_holder();
    old->AddCA(ca_a.get());
    old->AddCA(ca_b.get());
    old->AddCertKey(ck.get());
    Holder sorted(fwKeyHolder_Sort(old.get()));
    EXPECT_EQ(sorted->HasRootCAs(), 0);
    fwCertifiedKey *rebuilt = sorted->CertKeyByName("a");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->RootCA(), nullptr);
    // Two certificates in the chain: the walk added both CAs once and stopped rather than going
    // round the cycle again.
    EXPECT_EQ(rebuilt->Chain().Count(), 2);
}

// An empty holder dumps both empty markers. Once filled, each CA line is numbered, a CA with
// neither name nor certificate shows "---", and key lines show the private key, the chain's
// subjects and the root CA's name, or "No Root".
TEST(HolderDump, ShortDumpListsCasAndKeys)
{
    const HolderPki &pki = HolderPki::get();
    auto root = shared_cert(pki.root), leaf = shared_cert(pki.leaf);
    auto key = private_key();
    auto ca = root_ca("root", root.get());
    auto bare = root_ca(nullptr, nullptr);
    auto ck = cert_key("mine", chain_of({leaf.get()}), ca.get(), key.get());
    auto rootless = cert_key(nullptr, chain_of({}), nullptr, key.get());
    Holder holder = new_holder();
    std::string empty = debug_lines([&] { holder->Herror_Short(); });
    EXPECT_NE(empty.find("No root CAs"), std::string::npos) << empty;
    EXPECT_NE(empty.find("No Certified keys"), std::string::npos) << empty;

    holder->AddCA(ca.get());
    holder->AddCA(bare.get());
    holder->AddCertKey(ck.get());
    holder->AddCertKey(rootless.get());
    std::string lines = debug_lines([&] { holder->Herror_Short(); });
    // Each fragment is searched for anywhere in the output, so the tab indentation is fixed but
    // the order of lines is not.
    for (const std::string &want :
         {std::string("\t\t 1: root"), std::string("\t\t 2: ---"), std::string("\t\t\t<error>"),
          std::string("\t\t\tHas Private"), std::string("\t\t\t") + leaf->Subject()->GetStr(),
          std::string("\t\t\tRoot: root"), std::string("\t\t\tNo Root")})
        EXPECT_NE(lines.find(want), std::string::npos) << want << "\n" << lines;
}

} // namespace
