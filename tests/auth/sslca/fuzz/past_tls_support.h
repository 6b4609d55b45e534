// What the fuzz targets of the sslca handlers past TLS share: the gateways
// of one CA, made once per process; a scripted peer that runs the exchange
// before TLS and TLS itself as the peer's handler would, then sends the
// input's bytes inside TLS in pieces of the size the input chooses and ends
// its output; and one run of a handler against it, from its first state to
// its end, through the connection's own event loop.
//
// The handler under test runs with its session cache on, as the daemon's
// definitions do, and the peer's TLS resumes the session of the pair's
// last run: after a first run of each pair of ends, made when the process
// starts, an input costs no public-key operation, and what it reaches does
// not hang on what ran before it. A run starts with the handler's own
// revocation list as the CA's file in its directory (read as the handler
// reads it) and no other: no list cached, no list file the run before took
// from its peer, no own list date.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "auth/frame/auth_msg.h"
#include "auth/frame/frame_methods_support.h"
#include "auth/method_fuzz_support.h"
#include "auth/ssl/conn/hvxssl_conn.h"
#include "auth/ssl/session/hvxssl_session.h"
#include "auth/sslca/fuzz/sslca_fuzz_key.h"
#include "auth/sslca/internal/sslca_internal.h"
#include "auth/sslca/internal/sslca_session_memo.h"
#include "auth/sslca/sslca_def.h"
#include "auth/sslca/sslca_handlers.h"
#include "auth/sslca/sslca_messages.h"
#include "auth/sslca/sslca_session.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwobj.h"
#include "cert/crl/fwCRL.h"
#include "crypto/util/ossl_owner.h"
#include "runtime/os/os_hvdir.h"
#include "runtime/product/internal/hvdir_state.h"
#include "sic/ica/sic_ica.h"
#include "support/sslca_pair.h"
#include "trust/crlcache/fwCRLCache.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/store/FileDB.h"
#include "trust/store/fdb.h"

// The lists a handler may hold as its own when its run starts: none, or
// the CA's list of 2026-11-01 (revoking nobody), of 2026-11-15 or of
// 2026-12-01 (both revoking the revoked gateway).
enum class SslcaOwnList : int { none = 0, current = 1, revoking = 2, newer = 3 };

// Which run: the handler's side, its own list, whether its peer is the
// gateway the CA revoked, and whether the handler expects a SIC name other
// than the one the peer's certificate carries.
struct SslcaRunSetup {
    bool server = false;
    SslcaOwnList own = SslcaOwnList::none;
    bool revoked_peer = false;
    bool wrong_name = false;

    // The pair of ends: the run's slot among the sessions kept.
    int slot() const { return (server ? 4 : 0) | (revoked_peer ? 2 : 0) | (wrong_name ? 1 : 0); }
};

// The setup a control byte names: bit 0 the server's handler (else the
// client's), bits 1-2 the own list, bit 3 the revoked gateway as the peer,
// bit 4 a SIC name the peer's certificate does not carry.
inline SslcaRunSetup sslca_setup_of(uint8_t control)
{
    return {(control & 1) != 0, SslcaOwnList((control >> 1) & 3), (control & 8) != 0, (control & 16) != 0};
}

inline uint8_t sslca_control_of(const SslcaRunSetup &setup)
{
    return uint8_t((setup.server ? 1 : 0) | int(setup.own) << 1 | (setup.revoked_peer ? 8 : 0) |
                   (setup.wrong_name ? 16 : 0));
}

// How a run ended, and what it left.
struct SslcaRunEnd {
    bool returned = false; // back in the channel
    int error = 0;
    std::string message, step;
    // The lists the handler took from its peer: it wrote each as the CA's
    // list file, over its own or where it had none.
    std::vector<Bytes> taken;
    bool resumed = false;   // TLS resumed the session offered
    std::string session_id; // of the run's TLS, as the session store keeps it; empty without TLS
    // The peer's record of that session, when the peer is the server.
    hvxSSL_Owned<hvxSSLsession> peer_session;
    std::vector<int> states; // the handler's states, in the order entered
};

namespace sslca_fuzz {

// A failure records one of the channel's or the methods' codes.
inline bool coded(int error)
{
    return (error >= 101 && error <= 149) || (error >= 300 && error <= 329);
}

// Makes product the product directory, on which every path of the session
// store and of the site's own list hangs: before anything asks, or again
// after a test that moved it (a store open under another directory is
// closed, to be opened again under this one).
inline std::string setenv_product(const TempDir &product)
{
    mkdir(product.file("database").c_str(), 0700);
    mkdir(product.file("conf").c_str(), 0700);
    sslca__session_db_close();
    setenv("FWDIR", product.path().c_str(), 1);
    hvdir__reset();
    // The session store's lock lives in the process's temporary directory.
    set_hv_temp_dir(product.path().c_str());
    return product.path();
}

// The key directory SslcaPairPki reads: the fixed key for the CA and the
// gateways, and a key of the process for the forger, whose list no seed
// needs to verify.
inline std::string write_keys(const TempDir &keys)
{
    keys.write("rsa2048.pem", kSslcaFuzzKeyPem);
    const CommandResult r =
        run("openssl genpkey -quiet -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
            keys.file("ec.pem") + " 2>&1");
    if (r.status != 0) {
        fprintf(stderr, "openssl genpkey failed: %s\n", r.out.c_str());
        std::abort();
    }
    return keys.path();
}

inline void tool_or_abort(const std::string &arguments)
{
    const CommandResult r = run("openssl " + arguments + " 2>&1");
    if (r.status != 0) {
        fprintf(stderr, "openssl %s: %s\n", arguments.c_str(), r.out.c_str());
        std::abort();
    }
}

// The CA's certificate made again from its key with everything fixed (its
// serial, its dates), and each gateway's SIC file with it in place of the
// first: a session record holds the peer's chain with the CA certificate,
// and one stored by another process reads back only when that certificate
// is the same. The CA's lists and the gateways' certificates name the CA
// and are signed with its key, and stay as they are. The path of the
// certificate.
inline std::string fix_ca(SslcaPairPki &pki, const TempDir &keys, const TempDir &dir)
{
    const std::string key = keys.file("rsa2048.pem"), csr = dir.file("ca.csr"), ca = dir.file("ca.pem");
    dir.write("ca.txt", "");
    dir.write("serial", "01\n");
    const std::string config = dir.write(
        "ca.cnf", "[ca]\ndefault_ca = ca_section\n[ca_section]\ndatabase = " + dir.file("ca.txt") +
                      "\nnew_certs_dir = " + dir.path() + "\nserial = " + dir.file("serial") +
                      "\ndefault_md = sha256\npolicy = policy\nunique_subject = no\n"
                      "[policy]\ncommonName = supplied\norganizationName = optional\n"
                      "[ext]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = keyCertSign,cRLSign\n");
    tool_or_abort("x509 -x509toreq -in " + pki.ca_pem + " -signkey " + key + " -out " + csr);
    tool_or_abort("ca -batch -notext -selfsign -preserveDN -config " + config + " -keyfile " + key + " -in " +
                  csr + " -startdate 250101000000Z -enddate 351231235959Z -extensions ext -out " + ca);
    for (SslcaGateway *gw : {&pki.client, &pki.server, &pki.revoked}) {
        const std::string p12 = dir.file("gw" + gw->serial + ".p12");
        tool_or_abort("pkcs12 -export -inkey " + key + " -in " + gw->cert_pem + " -certfile " + ca +
                      " -passout pass:" + gw->password +
                      " -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out " + p12);
        gw->p12 = read_file(p12);
    }
    return ca;
}

inline SSLcaDef *defs_or_abort(const SslcaGateway &gw, int scheme, const std::string &dir, int session_cache)
{
    SSLcaDef *defs = SslcaPairPki::defs(&gw, scheme, dir, session_cache);
    if (!defs) {
        fprintf(stderr, "no definitions for %s\n", gw.sic_name.c_str());
        std::abort();
    }
    return defs;
}

} // namespace sslca_fuzz

// The gateways and their definitions, made once per process.
struct SslcaFuzzWorld {
    // The handlers' schemes: the client runs the "sslca" method's, the
    // server the "sslca_comp" method's, which differs only in a TLS
    // preference (compression) that this TLS library does without. The
    // revoked gateway is the peer of both, and one store keeps the session
    // records of both handlers by scheme and peer: with one scheme the
    // client's record of it and the server's would be one record.
    static constexpr int kClientScheme = 1, kServerScheme = 2;

    TempDir product;
    std::string product_path = sslca_fuzz::setenv_product(product);
    TempDir keys;
    SslcaPairPki pki{sslca_fuzz::write_keys(keys)};
    TempDir fixed_dir, client_dir, server_dir, peer_dir;
    std::string ca_pem;
    // The handlers' ends, with their session caches on.
    SSLcaDef *client = nullptr, *server = nullptr;
    // The peers' ends; the revoked gateway plays either.
    SSLcaDef *peer_server = nullptr, *peer_client = nullptr, *peer_revoked = nullptr;
    Bytes lists[4]; // by SslcaOwnList; the first empty
    // The CA's certificate as the TLS library reads it, to judge the
    // lists a run took without the library's own checks.
    OsslPtr<X509> ca;
    // The TLS session each pair of ends last made, as the peer had it when
    // TLS came up: a client peer offers it again, a server peer's context
    // gets it back (the handler's end may have dropped it from there).
    hvxSSL_Owned<SSL_SESSION> kept[8];

    SslcaFuzzWorld()
    {
        if (!pki.error.empty()) {
            fprintf(stderr, "%s\n", pki.error.c_str());
            std::abort();
        }
        // A peer that goes while the handler writes must not end the
        // process.
        signal(SIGPIPE, SIG_IGN);
        ca_pem = sslca_fuzz::fix_ca(pki, keys, fixed_dir);
        client = sslca_fuzz::defs_or_abort(pki.client, kClientScheme, client_dir.path(), 1);
        server = sslca_fuzz::defs_or_abort(pki.server, kServerScheme, server_dir.path(), 1);
        peer_server = sslca_fuzz::defs_or_abort(pki.server, kClientScheme, peer_dir.path(), 0);
        peer_client = sslca_fuzz::defs_or_abort(pki.client, kServerScheme, peer_dir.path(), 0);
        peer_revoked = sslca_fuzz::defs_or_abort(pki.revoked, kClientScheme, peer_dir.path(), 0);
        lists[1] = pki.crl_current;
        lists[2] = pki.crl_revoking;
        lists[3] = pki.crl_newer;
        if (FILE *f = fopen(ca_pem.c_str(), "r")) {
            ca.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
            fclose(f);
        }
        if (!ca)
            std::abort();
    }

    SSLcaDef *tested(const SslcaRunSetup &setup) const { return setup.server ? server : client; }
    static int scheme(const SslcaRunSetup &setup) { return setup.server ? kServerScheme : kClientScheme; }
    SSLcaDef *peer(const SslcaRunSetup &setup) const
    {
        return setup.revoked_peer ? peer_revoked : setup.server ? peer_client : peer_server;
    }
    // The SIC name the handler expects of its peer: the peer's, or one
    // its certificate does not carry (another for each peer, so that each
    // pair of ends keeps a session record of its own).
    std::string expected_name(const SslcaRunSetup &setup) const
    {
        const SslcaGateway &peer_gw = setup.revoked_peer ? pki.revoked
                                      : setup.server     ? pki.client
                                                         : pki.server;
        if (!setup.wrong_name)
            return peer_gw.sic_name;
        return std::string("CN=sic-") + (setup.server ? "server" : "client") +
               (setup.revoked_peer ? "-r" : "") + "-other.example.test";
    }
};

inline SslcaFuzzWorld &sslca_world()
{
    static SslcaFuzzWorld world;
    return world;
}

// The peer: the exchange before TLS as its side's handler runs it, TLS
// with the peer's own definitions, then the input's bytes.
struct SslcaScriptedPeer {
    SSLcaDef *defs = nullptr;
    bool server = false;            // the peer is the server
    hvxSSLsession *offer = nullptr; // a client's session to offer
    std::string bytes;
    size_t piece = 1;
    size_t sent = 0;
    bool resumed = false;              // TLS resumed the session offered
    hvxSSLsession *made = nullptr;     // the record of the peer's TLS (a reference)
    hvxSSL_Owned<SSL_SESSION> session; // its TLS session as it was when TLS came up
};

enum : int {
    PEER_START = 0,
    PEER_ASK_LEN = 1,
    PEER_LEN = 2,
    PEER_BODY = 3,
    PEER_START_TLS = 4,
    PEER_TLS = 5,
    PEER_SENDING = 6,
    PEER_DONE = 7,
};

namespace sslca_fuzz {

inline int peer_send_set(FwConn *conn, fwset *msg)
{
    const int rc = msg ? sslca_fwasync_send_set(conn, msg) : -1;
    fwobj_destroy(msg);
    return rc;
}

inline int peer_tls(FwConn *conn, SslcaScriptedPeer *peer)
{
    conn->value = PEER_TLS;
    return hvxSSL_fwasync_init_connection(conn, peer->defs->params.get(), peer->offer, peer->server ? 0 : 1,
                                          HVXSSL_FLAG_NO_CRL, nullptr) == 0
               ? 1
               : -1;
}

} // namespace sslca_fuzz

inline int sslca_peer_handler(FwConn *conn, void *data, int len)
{
    using namespace sslca_fuzz;
    auto *peer = static_cast<SslcaScriptedPeer *>(conn->opaque);
    switch (conn->value) {
    case PEER_START:
        if (peer->server) {
            conn->value = PEER_LEN;
            return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
        }
        conn->value = PEER_ASK_LEN;
        return peer_send_set(conn, sslca_msg_ca_list(SSLcaDef_GetKeyHolder(peer->defs))) == 0 ? 1 : -1;
    case PEER_ASK_LEN:
        conn->value = PEER_LEN;
        return fwasync_conn_get(conn, 4) < 0 ? -1 : 1;
    case PEER_LEN: {
        uint32_t n = 0;
        if (!data)
            return 1;
        if (auth_msg_parse_len(data, len, AuthMsgFamily::sslca, &n) != 0)
            return -1;
        conn->value = PEER_BODY;
        return fwasync_conn_get(conn, n) < 0 ? -1 : 1;
    }
    case PEER_BODY:
        // What the handler sent before TLS is its own; the peer answers
        // as its side does and starts TLS.
        if (!data)
            return 1;
        if (!peer->server)
            return peer_tls(conn, peer);
        conn->value = PEER_START_TLS;
        return peer_send_set(conn, sslca_msg_ca_list_finish()) == 0 ? 1 : -1;
    case PEER_START_TLS:
        return peer_tls(conn, peer);
    case PEER_TLS:
        if (!data)
            return 1;
        if (_hvxSSL *ssl = hvxSSL_fwasyncGetSSL(conn)) {
            peer->resumed = hvxSSL_session_hit(ssl) == 1;
            if (hvxSSLsession *made = hvxSSL_GetSession(ssl))
                peer->made = hvxSSLsession_Save(made);
            if (SSL_SESSION *session = SSL_get_session(ssl->ssl.get()))
                peer->session.reset(SSL_SESSION_dup(session));
        }
        conn->value = PEER_SENDING;
        [[fallthrough]];
    case PEER_SENDING:
        // After the negotiation and after each piece went out.
        if (peer->sent < peer->bytes.size()) {
            const size_t n = std::min(peer->piece, peer->bytes.size() - peer->sent);
            const char *at = peer->bytes.data() + peer->sent;
            peer->sent += n;
            return fwasync_conn_send(conn, at, int(n)) < 0 ? -1 : 1;
        }
        // All sent: the peer ends its side of TLS with its close
        // notification, which also keeps its session one to resume, and
        // takes what the handler still sends until the handler ends (more
        // than the handler sends in a run).
        conn->value = PEER_DONE;
        if (_hvxSSL *ssl = hvxSSL_fwasyncGetSSL(conn))
            SSL_shutdown(ssl->ssl.get());
        return fwasync_conn_get(conn, 1 << 16) < 0 ? -1 : 1;
    default:
        return 1;
    }
}

namespace sslca_fuzz {

// The handler under test, and the states it is called in.
struct Traced {
    FwConnHandler handler = nullptr;
    std::vector<int> *states = nullptr;
};

inline Traced &traced()
{
    static Traced t;
    return t;
}

inline int traced_handler(FwConn *conn, void *data, int len)
{
    Traced &t = traced();
    if (t.states && (t.states->empty() || t.states->back() != conn->value))
        t.states->push_back(conn->value);
    return t.handler(conn, data, len);
}

// Starts the handler on fd as the secure channel does: the reference the
// method table takes for a run of an sslca method, the peer's version, and
// the peer's record with the SIC name expected (read first once TLS runs).
inline FwConn *start_handler(int fd, MethodRun *run, const std::string &peer_name)
{
    check_if_sslca_auth_and_save_opaque("sslca", run->defs);
    run->peer_version = AUTH_NAMES_PEER_VERSION;
    FwConn *conn = start_method_run(fuzz_env(), fd, run);
    if (conn && !run->ended)
        FwPeer_set_sicname(conn->sic_peer, peer_name.c_str());
    return conn;
}

// The revocation-list files of the directory.
inline std::vector<std::string> list_files(const char *dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir)) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".crl") == 0)
                out.push_back(std::string(dir) + "/" + name);
        }
        closedir(d);
    }
    return out;
}

// The handler's lists as a run starts: its own list as the CA's file of
// its directory and nothing else, no list cached, no own date. The file
// is written only when it is not there already, since a run rarely
// replaces it.
inline void start_lists(SSLcaDef *defs, const Bytes &own)
{
    bool there = false;
    for (const std::string &file : list_files(defs->dir)) {
        if (!own.empty() && read_file(file) == own)
            there = true;
        else
            unlink(file.c_str());
    }
    fwCRLCache_Flush();
    defs->own_crl_date = 0;
    if (own.empty() || there)
        return;
    // The file as the handler writes a list it takes: the DER under the
    // CA's name.
    fwPKobjPtr<fwCRL> crl(new fwCRL(own.data(), unsigned(own.size())));
    char *name = crl->OK() ? fwca_create_crl_file_name(defs->dir, crl->Issuer()) : nullptr;
    const int fd = name ? open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    free(name);
    if (fd < 0 || write(fd, own.data(), own.size()) != ssize_t(own.size()) || close(fd) != 0)
        std::abort();
}

// The lists the run wrote over its own, or where it had none: those it
// took from its peer.
inline std::vector<Bytes> lists_taken(SSLcaDef *defs, const Bytes &own)
{
    std::vector<Bytes> taken;
    for (const std::string &file : list_files(defs->dir))
        if (Bytes bytes = read_file(file); bytes != own)
            taken.push_back(std::move(bytes));
    return taken;
}

inline OsslPtr<X509_CRL> x509_crl_of(const Bytes &der)
{
    const unsigned char *p = der.data();
    return OsslPtr<X509_CRL>(d2i_X509_CRL(nullptr, &p, long(der.size())));
}

// Whether the TLS library finds der a list the CA signed, issued after the
// list own (when there is one).
inline bool ca_list_newer(const Bytes &der, const Bytes &own)
{
    OsslPtr<X509_CRL> crl = x509_crl_of(der);
    if (!crl || X509_CRL_verify(crl.get(), X509_get0_pubkey(sslca_world().ca.get())) != 1)
        return false;
    if (own.empty())
        return true;
    OsslPtr<X509_CRL> mine = x509_crl_of(own);
    return mine &&
           ASN1_TIME_compare(X509_CRL_get0_lastUpdate(crl.get()), X509_CRL_get0_lastUpdate(mine.get())) > 0;
}

// The pieces a peer sends its bytes in.
inline size_t piece_of(uint8_t control)
{
    static const size_t sizes[] = {1, 2, 5, 16, 64, 300, 1500, 16384};
    return sizes[control >> 5];
}

} // namespace sslca_fuzz

// What the peer of a run does past its side's part before TLS.
struct SslcaPeerPlan {
    std::string bytes;    // what it sends inside TLS
    size_t piece = 16384; // in pieces of this size
    // The session a client peer offers; null: the session the pair's
    // last run made.
    hvxSSLsession *offer = nullptr;
};

// Runs the handler of the setup against the scripted peer. Aborts when
// either end does not end.
inline SslcaRunEnd sslca_run(const SslcaRunSetup &setup, SslcaPeerPlan plan)
{
    using namespace sslca_fuzz;
    fuzz_env();
    fw_set_dbgerrorfunc(fuzz_quiet, nullptr);
    SslcaFuzzWorld &world = sslca_world();
    SSLcaDef *defs = world.tested(setup);
    const Bytes &own = world.lists[int(setup.own)];
    start_lists(defs, own);

    SslcaRunEnd end;
    traced() = {setup.server ? auth_sslca_srv_handler : auth_sslca_clnt_handler, &end.states};
    SslcaScriptedPeer peer;
    peer.defs = world.peer(setup);
    peer.server = !setup.server;
    hvxSSL_Owned<hvxSSLsession> kept_offer;
    if (setup.server && !plan.offer && world.kept[setup.slot()]) {
        kept_offer.reset(hvxSSLsession_Save(hvxSSLsession_New()));
        kept_offer->ssl_session.reset(SSL_SESSION_dup(world.kept[setup.slot()].get()));
    }
    peer.offer = !setup.server ? nullptr : plan.offer ? plan.offer : kept_offer.get();
    peer.bytes = std::move(plan.bytes);
    peer.piece = plan.piece;

    MethodRun tested{traced_handler, defs}, far{sslca_peer_handler, &peer};
    int sv[2];
    fuzz_pair(sv);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    FwConn *far_conn = start_method_run(fuzz_env(), sv[1], &far);
    FwConn *tested_conn = start_handler(sv[0], &tested, world.expected_name(setup));
    if (!tested_conn || !far_conn)
        std::abort();
    if (!fuzz_turn_until([&] { return tested.ended; })) {
        fprintf(stderr, "the handler did not end (state %d)\n", tested_conn->value);
        std::abort();
    }
    if (!far.ended)
        fwasync_end_conn(far_conn);
    // The ends' TLS shuts down on the next turns.
    if (!fuzz_turn_until([&] { return far.ended; }))
        std::abort();
    fuzz_settle();
    traced() = {};

    if (peer.made) {
        unsigned char id[SSL_MAX_SSL_SESSION_ID_LENGTH] = {};
        if (hvxSSLsession_GetId(peer.made, id, sizeof id) == 0)
            end.session_id.assign(reinterpret_cast<const char *>(id), sizeof id);
        end.peer_session.reset(peer.made);
    }
    if (peer.session) {
        if (!setup.server)
            SSL_CTX_add_session(peer.defs->params->ctx.get(), peer.session.get());
        world.kept[setup.slot()] = std::move(peer.session);
    }
    end.returned = tested.returned;
    end.error = tested.error;
    end.message = tested.message;
    end.step = tested.step;
    end.taken = lists_taken(defs, own);
    end.resumed = peer.resumed;
    return end;
}

// Runs each pair of ends once with nothing after TLS, so that every later
// run resumes the session this one made.
inline void sslca_warm_up()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int slot = 0; slot < 8; slot++)
        sslca_run({(slot & 4) != 0, SslcaOwnList::none, (slot & 2) != 0, (slot & 1) != 0}, {});
}

// Aborts unless the run ended as a method may, and came back to the channel
// only past every check: the peer carries the SIC name expected, is not
// revoked by a list the handler held or took (every list of the CA from
// 2026-11-15 on revokes the revoked gateway), and some list of the CA was
// there to check it against. A list the handler took is, as the TLS
// library finds, signed by the CA and newer than its own. Each run drops
// the reference it took on the handler's definitions.
inline void sslca_check_end(const SslcaRunSetup &setup, const SslcaRunEnd &end)
{
    const char *wrong = nullptr;
    if (end.returned ? end.error != 0 : end.error != 0 && !sslca_fuzz::coded(end.error))
        wrong = "an end outside the methods' codes";
    else if (end.returned && setup.wrong_name)
        wrong = "back in the channel with a peer of another SIC name";
    else if (end.returned && setup.revoked_peer &&
             (setup.own == SslcaOwnList::revoking || setup.own == SslcaOwnList::newer || !end.taken.empty()))
        wrong = "back in the channel with a revoked peer";
    else if (end.returned && setup.own == SslcaOwnList::none && end.taken.empty())
        wrong = "back in the channel without a revocation list";
    else if (std::any_of(end.taken.begin(), end.taken.end(), [&](const Bytes &list) {
                 return !sslca_fuzz::ca_list_newer(list, sslca_world().lists[int(setup.own)]);
             }))
        wrong = "took a list that is not the CA's or not newer than its own";
    else if (sslca_world().tested(setup)->references != 1)
        wrong = "the run's reference on the definitions was not dropped once";
    if (!wrong)
        return;
    fprintf(stderr, "%s (error %d: %s; %s)\n", wrong, end.error, end.message.c_str(), end.step.c_str());
    std::abort();
}

// With SSLCA_FUZZ_TRACE set, one line per run on standard error: the
// setup, the handler's states and how the run ended; to see what a seed
// reaches.
inline void sslca_trace(const SslcaRunSetup &setup, const SslcaRunEnd &end)
{
    static const bool on = getenv("SSLCA_FUZZ_TRACE") != nullptr;
    if (!on)
        return;
    std::string states;
    for (int s : end.states)
        states += (states.empty() ? "" : ",") + std::to_string(s);
    fprintf(stderr,
            "%s own=%d revoked=%d wrong_name=%d resumed=%d states=%s returned=%d error=%d taken=%zu %s%s%s\n",
            setup.server ? "server" : "client", int(setup.own), setup.revoked_peer, setup.wrong_name,
            end.resumed, states.c_str(), end.returned, end.error, end.taken.size(), end.message.c_str(),
            end.step.empty() ? "" : " / ", end.step.c_str());
}

namespace sslca_fuzz {

// The first certificate of the definitions' default certified key.
inline fwCert *own_cert(SSLcaDef *defs)
{
    fwKeyHolder *holder = SSLcaDef_GetKeyHolder(defs);
    fwCertifiedKey *key = holder ? holder->CertKeyByDefault() : nullptr;
    fwCert *cert = key ? sslca__own_cert(key) : nullptr;
    if (!cert)
        std::abort();
    return cert;
}

// The set as it goes on the wire: its length, then its encoded bytes. The
// set is destroyed.
inline std::string message_of(fwset *set)
{
    int len = 0;
    unsigned char *encoded = set ? EncodeFwset(set, &len) : nullptr;
    fwobj_destroy(set);
    if (!encoded || len <= 0)
        std::abort();
    const unsigned char be[4] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)};
    std::string out(reinterpret_cast<const char *>(be), 4);
    out.append(reinterpret_cast<const char *>(encoded), size_t(len));
    FreeEncodedSet(encoded);
    return out;
}

inline fwPKobjPtr<fwCRL> crl_or_none(const Bytes &der)
{
    return der.empty() ? nullptr : fwPKobjPtr<fwCRL>(new fwCRL(der.data(), unsigned(der.size())));
}

} // namespace sslca_fuzz

// What the peer of the setup sends inside TLS when it runs its side's
// handler with peer_list as its own list, made with the messages' own
// builders: as the server, its answer to the handler's request; as the
// client, its request and then its answer to the handler's answer.
inline std::string sslca_peer_exchange(const SslcaRunSetup &setup, const Bytes &peer_list)
{
    using namespace sslca_fuzz;
    SslcaFuzzWorld &world = sslca_world();
    // Each side's certificate of reference is its peer's.
    fwCert *handler_cert = own_cert(world.tested(setup)), *peer_cert = own_cert(world.peer(setup));
    fwPKobjPtr<fwCRL> own = crl_or_none(world.lists[int(setup.own)]), theirs = crl_or_none(peer_list);
    const uint32_t own_date = sslca_crl_date(own.get()), peer_date = sslca_crl_date(theirs.get());
    if (!setup.server) {
        fwset *req = sslca_crlreq_list(peer_cert, own_date);
        fwset *answer = fwobj_new(SSLCA_MSG_SERVER_CRL_ANSWER);
        const int rc = sslca_fill_crl_answer(answer, req, handler_cert, theirs.get());
        fwobj_destroy(req);
        if (rc != 0)
            std::abort();
        return message_of(answer);
    }
    fwset *req = sslca_crlreq_list(handler_cert, peer_date);
    fwset *server_answer = fwobj_new(SSLCA_MSG_SERVER_CRL_ANSWER);
    fwset *answer = fwobj_new(SSLCA_MSG_CLIENT_CRL_ANSWER);
    if (sslca_fill_crl_answer(server_answer, req, peer_cert, own.get()) != 0 ||
        sslca_fill_crl_answer(answer, fwobj_getobj(server_answer, "crl_req", 0), handler_cert,
                              theirs.get()) != 0)
        std::abort();
    fwobj_destroy(server_answer);
    std::string bytes = message_of(sslca_msg_crl_req(req));
    return bytes + message_of(answer);
}

// One input of the target sslca_after_tls (see its source): the run, its
// trace, and its checks.
inline SslcaRunEnd sslca_after_tls_input(const uint8_t *data, size_t size)
{
    sslca_warm_up();
    const SslcaRunSetup setup = sslca_setup_of(data[0]);
    SslcaRunEnd end = sslca_run(setup, {std::string(reinterpret_cast<const char *>(data) + 1, size - 1),
                                        sslca_fuzz::piece_of(data[0])});
    sslca_trace(setup, end);
    sslca_check_end(setup, end);
    return end;
}
