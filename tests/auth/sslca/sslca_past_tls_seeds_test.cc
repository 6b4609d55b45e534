// The seeds of the fuzz targets that run the sslca handlers past TLS
// (fuzz/corpus/sslca_after_tls and fuzz/corpus/sslca_session_store): each
// committed seed, replayed as its target replays it, ends as the last
// words of its name say: "returns" back in the channel, "fails_<code>"
// with that method error, "ends" with neither.
//
// The seeds are made here too. With NEXAL_SSLCA_SEED_DIR naming a
// directory, the test first writes them there, a folder per target:
//   NEXAL_SSLCA_SEED_DIR=/tmp/seeds tests_auth --gtest_filter='SslcaPastTlsSeeds.*'
// from the exchanges the peer's handler would send (built with the
// messages' own builders) and from the session records of real runs, each
// with the changes its name says.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "auth/sslca/fuzz/past_tls_support.h"
#include "auth/sslca/fuzz/session_store_support.h"
#include "support/environment_snapshot.h"
#include "support/text_file.h"

namespace {

namespace fs = std::filesystem;
using namespace sslca_fuzz;

const fs::path kCorpus = fs::path(__FILE__).parent_path() / "fuzz" / "corpus";

// The seed of one run of sslca_after_tls.
std::string after_tls_seed(const SslcaRunSetup &setup, int piece_index, const std::string &bytes)
{
    return std::string(1, char(sslca_control_of(setup) | piece_index << 5)) + bytes;
}

// A crl_req list of one entry for the certificate, with crl_date as given.
fwset *request_list(fwCert *cert, const std::string &date)
{
    fwset *list = fwobj_newlist();
    fwset *entry = fwobj_new("");
    Cert_dn_2set(cert, entry, "dn");
    fwobj_putbinary(entry, "crl_date", reinterpret_cast<const unsigned char *>(date.data()),
                    int(date.size()));
    fwobj_append(list, entry);
    return list;
}

// An answer set of the name with the lists given (null: the member left
// out).
fwset *answer_set(const char *name, fwset *req, fwset *answer)
{
    fwset *set = fwobj_new(name);
    if (req)
        fwobj_putobj(set, "crl_req", req);
    if (answer)
        fwobj_putobj(set, "crl_answer", answer);
    return set;
}

// A crl_answer list of one entry whose "crl" holds der (none when empty).
fwset *answer_list(const Bytes &der)
{
    fwset *list = fwobj_newlist();
    fwset *entry = fwobj_new("");
    const unsigned char len[4] = {uint8_t(der.size() >> 24), uint8_t(der.size() >> 16),
                                  uint8_t(der.size() >> 8), uint8_t(der.size())};
    fwobj_putbinary(entry, "crl_len", len, 4);
    if (!der.empty())
        fwobj_putbinary(entry, "crl", der.data(), int(der.size()));
    fwobj_append(list, entry);
    return list;
}

std::string word(uint32_t value)
{
    const uint32_t be = htonl(value);
    return std::string(reinterpret_cast<const char *>(&be), 4);
}

struct Seed {
    std::string name;
    std::string bytes;
};

std::vector<Seed> after_tls_seeds()
{
    SslcaFuzzWorld &world = sslca_world();
    const SslcaPairPki &pki = world.pki;
    using L = SslcaOwnList;
    const Bytes none;
    // The runs of either side whose peer runs its side's handler: the
    // handler's own list, its peer (the revoked gateway?), the SIC name it
    // expects (another?), the peer's own list and the pieces' size.
    const struct {
        const char *name;
        SslcaOwnList own;
        bool revoked, wrong_name;
        const Bytes *peer_list;
        int piece;
    } exchanges[] = {
        {"lists_equal_returns", L::current, false, false, &pki.crl_current, 7},
        {"lists_equal_in_bytes_returns", L::current, false, false, &pki.crl_current, 0},
        {"takes_newer_list_returns", L::current, false, false, &pki.crl_newer, 7},
        {"sends_its_newer_list_returns", L::newer, false, false, &pki.crl_current, 7},
        {"no_list_fails_325", L::none, false, false, &none, 7},
        {"revoked_peer_fails_323", L::revoking, true, false, &pki.crl_revoking, 7},
        {"revoked_by_peer_list_fails_323", L::current, true, false, &pki.crl_newer, 7},
        {"wrong_name_fails_319", L::current, false, true, &pki.crl_current, 7},
        {"forged_list_returns", L::current, false, false, &pki.crl_forged, 7},
    };
    std::vector<Seed> seeds;
    for (const bool server : {false, true})
        for (const auto &row : exchanges) {
            const SslcaRunSetup setup{server, row.own, row.revoked, row.wrong_name};
            seeds.push_back({std::string(server ? "server_" : "client_") + row.name,
                             after_tls_seed(setup, row.piece, sslca_peer_exchange(setup, *row.peer_list))});
        }

    // The peer's messages changed as the names say.
    const SslcaRunSetup client{false, L::current}, server{true, L::current}, client_newer{false, L::newer},
        server_newer{true, L::newer};
    fwCert *client_cert = own_cert(world.client), *server_cert = own_cert(world.server);
    const std::string client_equal = sslca_peer_exchange(client, pki.crl_current);
    // The client's request as the server's peer sends it, and its answer.
    const std::string request = message_of(sslca_msg_crl_req(sslca_crlreq_list(server_cert, 0)));
    const std::string empty_answer =
        message_of(answer_set(SSLCA_MSG_CLIENT_CRL_ANSWER, fwobj_newlist(), fwobj_newlist()));
    const Bytes garbage = {0x30, 0x03, 0x02, 0x01, 0x07};
    const std::vector<Seed> changed = {
        {"client_older_list_returns",
         after_tls_seed(client_newer, 6,
                        message_of(answer_set(SSLCA_MSG_SERVER_CRL_ANSWER, fwobj_newlist(),
                                              answer_list(pki.crl_current))))},
        {"client_list_not_der_returns",
         after_tls_seed(
             client, 6,
             message_of(answer_set(SSLCA_MSG_SERVER_CRL_ANSWER, fwobj_newlist(), answer_list(garbage))))},
        {"client_list_without_crl_fails_300",
         after_tls_seed(
             client, 6,
             message_of(answer_set(SSLCA_MSG_SERVER_CRL_ANSWER, fwobj_newlist(), answer_list({}))))},
        {"client_answer_without_crl_req_fails_300",
         after_tls_seed(client, 6,
                        message_of(answer_set(SSLCA_MSG_SERVER_CRL_ANSWER, nullptr, fwobj_newlist())))},
        {"client_answer_without_crl_answer_fails_300",
         after_tls_seed(client, 6,
                        message_of(answer_set(SSLCA_MSG_SERVER_CRL_ANSWER, fwobj_newlist(), nullptr)))},
        {"client_request_date_short_fails_300",
         after_tls_seed(client, 6,
                        message_of(answer_set(SSLCA_MSG_SERVER_CRL_ANSWER,
                                              request_list(client_cert, "\x67\x60\x00"), fwobj_newlist())))},
        {"client_answer_other_name_fails_300",
         after_tls_seed(
             client, 6,
             message_of(answer_set(SSLCA_MSG_CLIENT_CRL_ANSWER, fwobj_newlist(), fwobj_newlist())))},
        {"client_answer_not_a_set_fails_300", after_tls_seed(client, 3, word(8) + "notasetX")},
        {"client_answer_length_zero_fails_328", after_tls_seed(client, 3, word(0))},
        {"client_answer_length_past_bound_fails_328", after_tls_seed(client, 3, word(256001))},
        {"client_answer_cut_short_ends",
         after_tls_seed(client, 2, client_equal.substr(0, client_equal.size() / 2))},
        {"client_nothing_ends", after_tls_seed(client, 7, "")},
        {"server_older_list_returns",
         after_tls_seed(server_newer, 6,
                        request + message_of(answer_set(SSLCA_MSG_CLIENT_CRL_ANSWER, fwobj_newlist(),
                                                        answer_list(pki.crl_current))))},
        {"server_request_date_short_fails_300",
         after_tls_seed(server, 6,
                        message_of(sslca_msg_crl_req(request_list(server_cert, "\x00\x00"))) + empty_answer)},
        {"server_request_without_crl_req_fails_300",
         after_tls_seed(server, 6, message_of(fwobj_new(SSLCA_MSG_CLIENT_CRL_REQ)) + empty_answer)},
        {"server_request_other_name_fails_300",
         after_tls_seed(server, 6,
                        message_of(answer_set(SSLCA_MSG_SERVER_CRL_ANSWER, fwobj_newlist(), nullptr)))},
        {"server_request_not_a_set_fails_300", after_tls_seed(server, 3, word(8) + "notasetX")},
        {"server_request_length_zero_fails_328", after_tls_seed(server, 3, word(0))},
        {"server_answer_without_crl_answer_fails_300",
         after_tls_seed(server, 6,
                        request +
                            message_of(answer_set(SSLCA_MSG_CLIENT_CRL_ANSWER, fwobj_newlist(), nullptr)))},
        {"server_answer_list_without_crl_fails_300",
         after_tls_seed(server, 6,
                        request + message_of(answer_set(SSLCA_MSG_CLIENT_CRL_ANSWER, fwobj_newlist(),
                                                        answer_list({}))))},
        {"server_answer_length_past_bound_fails_328", after_tls_seed(server, 6, request + word(256001))},
        {"server_request_only_ends", after_tls_seed(server, 7, request)},
    };
    seeds.insert(seeds.end(), changed.begin(), changed.end());
    return seeds;
}

// The seed of one run of sslca_session_store.
std::string store_seed(bool server, const std::string &own, const std::string &other)
{
    return std::string(1, char(server ? 1 : 0)) + char(own.size() >> 8) + char(own.size() & 0xff) + own +
           other;
}

// The records a run of the handler with an empty store leaves: the
// handler's, and for a client the server's of the same session, stored as
// the server's handler would.
struct Records {
    std::string own, other;
};

Records records_of(bool server)
{
    SslcaFuzzWorld &world = sslca_world();
    SslcaRunSetup setup;
    setup.server = server;
    setup.own = SslcaOwnList::current;
    clear_store();
    SslcaRunEnd end = sslca_run(setup, {sslca_peer_exchange(setup, world.pki.crl_current)});
    EXPECT_TRUE(end.returned) << end.message;
    Records r;
    r.own = get_record(record_key(world.expected_name(setup), world.scheme(setup)));
    if (!server) {
        EXPECT_EQ(sslca_write_session(world.scheme(setup), world.pki.client.sic_name.c_str(),
                                      end.peer_session.get(), world.peer_dir.path().c_str(),
                                      SSLcaDef_GetKeyHolder(world.peer_server)),
                  0);
        r.other = get_record(record_key(world.pki.client.sic_name, world.scheme(setup)));
    }
    clear_store();
    EXPECT_GT(r.own.size(), 100u);
    return r;
}

std::vector<Seed> session_store_seeds()
{
    const Records client = records_of(false), server = records_of(true);
    // A record with the byte at the offset (past the 32-byte id field)
    // changed.
    const auto flipped = [](std::string value, size_t at) {
        value[32 + at] ^= 0x5a;
        return value;
    };
    return {
        {"client_resumes_its_session_returns", store_seed(false, client.own, client.other)},
        {"client_record_alone_returns", store_seed(false, client.own, "")},
        {"client_record_short_returns", store_seed(false, client.own.substr(0, 20), "")},
        {"client_record_id_only_returns", store_seed(false, client.own.substr(0, 32), "")},
        {"client_record_cut_in_chain_returns",
         store_seed(false, client.own.substr(0, client.own.size() - 40), "")},
        {"client_record_other_version_returns", store_seed(false, flipped(client.own, 0), "")},
        {"client_record_other_certificate_returns", store_seed(false, flipped(client.own, 12), client.other)},
        {"client_server_record_short_returns", store_seed(false, client.own, client.other.substr(0, 31))},
        {"client_no_record_returns", store_seed(false, "", "")},
        {"server_resumes_its_session_returns", store_seed(true, server.own, "")},
        {"server_record_met_after_another_returns", store_seed(true, server.own, client.own)},
        {"server_record_short_returns", store_seed(true, server.own.substr(0, 31), "")},
        {"server_record_cut_in_chain_returns",
         store_seed(true, server.own.substr(0, server.own.size() - 40), "")},
        {"server_no_record_returns", store_seed(true, "", "")},
    };
}

// How a seed's name says its run ends.
void expect_end_as_named(const std::string &name, const SslcaRunEnd &end)
{
    SCOPED_TRACE(name + ": " + end.message + " / " + end.step);
    const size_t fails = name.rfind("_fails_");
    if (name.ends_with("_returns")) {
        EXPECT_TRUE(end.returned);
    } else if (fails != std::string::npos) {
        EXPECT_FALSE(end.returned);
        EXPECT_EQ(end.error, std::atoi(name.c_str() + fails + 7));
    } else {
        ASSERT_TRUE(name.ends_with("_ends"));
        EXPECT_FALSE(end.returned);
    }
}

// Each committed seed of the target, by name.
std::vector<Seed> committed(const std::string &target)
{
    std::vector<Seed> seeds;
    for (const auto &entry : fs::directory_iterator(kCorpus / target))
        seeds.push_back({entry.path().filename().string(), read_text_file(entry.path())});
    EXPECT_FALSE(seeds.empty()) << (kCorpus / target);
    return seeds;
}

void write_seeds(const fs::path &dir)
{
    const std::pair<const char *, std::function<std::vector<Seed>()>> targets[] = {
        {"sslca_after_tls", after_tls_seeds},
        {"sslca_session_store", session_store_seeds},
    };
    for (const auto &[target, make] : targets) {
        fs::create_directories(dir / target);
        for (const Seed &seed : make())
            write_text_file((dir / target / seed.name).string(), seed.bytes);
    }
}

// The runs' product directory, as the fuzz targets have it, for the length
// of a test; the environment and the session store as they were after.
class SslcaPastTlsSeeds : public testing::Test {
protected:
    void SetUp() override
    {
        old_pipe_ = signal(SIGPIPE, SIG_IGN);
        sslca_fuzz::setenv_product(sslca_world().product);
    }
    void TearDown() override
    {
        sslca__session_db_close();
        fwCRLCache_Flush();
        // The directory is read again from FWDIR, which the snapshot puts
        // back as it goes.
        hvdir__reset();
        signal(SIGPIPE, old_pipe_);
    }

private:
    EnvironmentSnapshot environment_;
    sighandler_t old_pipe_ = SIG_DFL;
};

TEST_F(SslcaPastTlsSeeds, EachSeedEndsAsNamed)
{
    if (const char *dir = getenv("NEXAL_SSLCA_SEED_DIR"))
        write_seeds(dir);
    for (const Seed &seed : committed("sslca_after_tls"))
        expect_end_as_named(
            seed.name,
            sslca_after_tls_input(reinterpret_cast<const uint8_t *>(seed.bytes.data()), seed.bytes.size()));
    for (const Seed &seed : committed("sslca_session_store"))
        expect_end_as_named(seed.name,
                            sslca_session_store_input(reinterpret_cast<const uint8_t *>(seed.bytes.data()),
                                                      seed.bytes.size()));
}

} // namespace
