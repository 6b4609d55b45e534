// Real OCSP responders for the revocation check's tests, and an OCSP
// fetcher that reaches them with OpenSSL's HTTP client.
//
// The PKI (made once per test process by the openssl tool): a root with
// three leaves (serials 1001 good, 1002 revoked, 1003 unknown to its
// responder) and an issuing CA (3001, good), whose leaves 4001 (good) and
// 4003 (revoked) name the issuing CA's responder in their Authority
// Information Access, as the issuing CA names the root's. Each CA answers
// through a delegated responder certificate.
//
// The fetcher posts each request from a thread of its own and hands the
// reply (or its failure, as length 0) to the default event loop through a
// pipe, so the reply function always runs on the loop. Addresses map to
// routes: a responder's port, a socket that listens but never answers, or
// a port nothing listens on.
#pragma once

#include <fcntl.h>
#include <openssl/http.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loop_turn.h"
#include "support/loopback_port.h"
#include "trust/holder/fwOcspServer.h"
#include "trust/holder/fwRootCA.h"
#include "trust/pk_object_test_support.h"
#include "trust/revoke/internal/ocsp_revocation_int.h"
#include "trust/validate/trust_tool_certs.h"
#include "trust/validate/validate_clock.h"

struct RevocationPki {
    ToolCerts tool;
    std::string root_pem, issuing_pem, root_responder_pem, issuing_responder_pem;
    std::string root_index, issuing_index;
    Bytes root, issuing, good, revoked, unknown, issued_good, issued_revoked;

    RevocationPki()
    {
        const std::string root_key = test_key("rsa2048");
        const std::string issuing_key = test_key("rsa1024");
        const std::vector<std::string> ca = {"basicConstraints = critical,CA:TRUE",
                                             "keyUsage = keyCertSign,cRLSign"};
        root = tool.self_signed(root_key, "/CN=Revocation Test Root/O=Example",
                                {ca[0], "keyUsage=keyCertSign,cRLSign"}, "-set_serial 1 -sha256");
        root_pem = tool.pem_file("root", root);
        auto leaf = [&](const char *subject, const char *serial) {
            return tool.issued(test_key("rsa1024"), subject, root_pem, root_key, {}, serial);
        };
        good = leaf("/CN=good.example.test", "0x1001");
        revoked = leaf("/CN=revoked.example.test", "0x1002");
        unknown = leaf("/CN=unknown.example.test", "0x1003");
        issuing = tool.issued(issuing_key, "/CN=Revocation Test Issuing CA/O=Example", root_pem, root_key,
                              {ca[0], ca[1], "authorityInfoAccess = OCSP;URI:http://root-responder.test/"},
                              "0x3001");
        issuing_pem = tool.pem_file("issuing", issuing);
        auto issued = [&](const char *subject, const char *serial) {
            return tool.issued(test_key("rsa1024"), subject, issuing_pem, issuing_key,
                               {"authorityInfoAccess = OCSP;URI:http://issuing-responder.test/"}, serial);
        };
        issued_good = issued("/CN=issued-good.example.test", "0x4001");
        issued_revoked = issued("/CN=issued-revoked.example.test", "0x4003");
        const std::vector<std::string> signing = {"extendedKeyUsage = OCSPSigning"};
        root_responder_pem =
            tool.pem_file("root_responder", tool.issued(test_key("ec"), "/CN=Root Responder", root_pem,
                                                        root_key, signing, "0x3002"));
        issuing_responder_pem =
            tool.pem_file("issuing_responder", tool.issued(test_key("ec"), "/CN=Issuing Responder",
                                                           issuing_pem, issuing_key, signing, "0x4002"));
        root_index = tool.dir().write("root_index.txt",
                                      "V\t301231000000Z\t\t1001\tunknown\t/CN=good.example.test\n"
                                      "R\t301231000000Z\t200101000000Z,keyCompromise\t1002\tunknown\t"
                                      "/CN=revoked.example.test\n"
                                      "V\t301231000000Z\t\t3001\tunknown\t/CN=Revocation Test Issuing CA\n");
        issuing_index = tool.dir().write("issuing_index.txt",
                                         "V\t301231000000Z\t\t4001\tunknown\t/CN=issued-good.example.test\n"
                                         "R\t301231000000Z\t200101000000Z,keyCompromise\t4003\tunknown\t"
                                         "/CN=issued-revoked.example.test\n");
    }

    static RevocationPki &get()
    {
        static RevocationPki *pki = new RevocationPki;
        return *pki;
    }
};

// "openssl ocsp" as a responder on a free port of every address, answering
// for one CA with replies good for a day, or for what the given arguments
// ("-nmin 1") say.
class Responder {
public:
    Responder(const std::string &ca_pem, const std::string &index, const std::string &signer_pem,
              const std::string &more = "")
    {
        static int count = 0;
        log_ = RevocationPki::get().tool.dir().file("responder" + std::to_string(++count) + ".log");
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            port_ = free_loopback_port();
            std::string cmd = "exec timeout 120 openssl ocsp -port " + std::to_string(port_) + " -index " +
                              index + " -CA " + ca_pem + " -rsigner " + signer_pem + " -rkey " +
                              test_key("ec") + " " + (more.empty() ? "-ndays 1" : more) + " >" + log_ +
                              " 2>&1";
            fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            pid_ = pid;
            if (!wait_listening()) {
                stop();
                pid_ = -1;
            }
        }
        EXPECT_GT(pid_, 0) << "no responder could be started";
    }
    ~Responder() { stop(); }
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    uint16_t port() const { return port_; }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

private:
    // Until the tool says it waits for clients, while it lives. A probing
    // connection would not do: the tool serves one connection at a time and
    // stalls on one that sends nothing.
    bool wait_listening()
    {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return false;
            }
            Bytes log = read_file(log_);
            if (std::string(log.begin(), log.end()).find("waiting for OCSP client connections") !=
                std::string::npos)
                return true;
        }
        return false;
    }

    std::string log_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// A socket that takes connections into its backlog and never answers.
class SilentPeer {
public:
    SilentPeer()
    {
        fd_ = bind_loopback_socket(SOCK_STREAM, &port_);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(listen(fd_, 16), 0);
    }
    ~SilentPeer() { close(fd_); }
    SilentPeer(const SilentPeer &) = delete;
    SilentPeer &operator=(const SilentPeer &) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

inline fwd_env *default_env()
{
    if (g_env == nullptr)
        g_env = fwd_env_init();
    return g_env;
}

// The OCSP tests' fixture: the default loop runs, and every test starts
// and ends with no fetcher, no global responders, the default freshness
// window and dump number, and the system clock, however it left them.
class OcspTest : public testing::Test {
protected:
    void SetUp() override
    {
        default_env();
        reset();
    }
    void TearDown() override { reset(); }

private:
    static void reset()
    {
        fwOCSP_free_fetchers();
        fwOCSP_unsetServers();
        fwOCSP__set_freshness_window(7200);
        fwOCSP__set_dump_number(1);
        fwValidate_SetTimeSource(nullptr);
    }
};

class HttpFetcher {
public:
    // Where an address leads, and how long a post there may take (seconds).
    struct Route {
        uint16_t port;
        int timeout_s;
    };
    std::map<std::string, Route> routes;
    std::vector<std::string> asked; // every address posted to, in order
    std::vector<int> reply_returns; // what each call of the reply function gave

    HttpFetcher()
    {
        EXPECT_EQ(pipe(wake_), 0);
        fcntl(wake_[0], F_SETFL, O_NONBLOCK);
        T_event_set_socket_e(default_env(), wake_[0], on_wake, this);
        fwOCSP_add_fetcher(fetch, this, 0xffff);
    }
    ~HttpFetcher()
    {
        fwOCSP_free_fetchers();
        for (std::thread &t : threads_)
            t.join();
        T_event_del_socket_e(default_env(), wake_[0]);
        close(wake_[0]);
        close(wake_[1]);
    }
    HttpFetcher(const HttpFetcher &) = delete;
    HttpFetcher &operator=(const HttpFetcher &) = delete;

    // Posts still without their reply delivered.
    int outstanding() const { return outstanding_; }

    // While held, finished posts keep their replies back; release delivers
    // them on the loop's next turn. A test that wants a reply to come late
    // holds it until the check has answered, however slowly the loop runs.
    void hold() { held_ = true; }
    void release()
    {
        held_ = false;
        EXPECT_EQ(write(wake_[1], "x", 1), 1);
    }

    static fwFetcher_stat fetch(void *opaque, const fwGeneralName *url, int, const hvBinBuf *request,
                                fwFetchOCSP_reply reply, fwOCSP_token token)
    {
        auto *self = static_cast<HttpFetcher *>(opaque);
        std::string address = url->GetStr().getstr();
        self->asked.push_back(address);
        auto it = self->routes.find(address);
        if (it == self->routes.end())
            return fwFetcher_REFUSED;
        ++self->outstanding_;
        Bytes body(request->Data(), request->Data() + request->Len());
        self->threads_.emplace_back(&HttpFetcher::post, self, it->second, std::move(body), reply, token);
        return fwFetcher_STARTED;
    }

private:
    struct Done {
        fwFetchOCSP_reply reply;
        fwOCSP_token token;
        Bytes bytes;
        bool ok;
    };

    void post(Route route, Bytes body, fwFetchOCSP_reply reply, fwOCSP_token token)
    {
        BIO *req = BIO_new_mem_buf(body.data(), static_cast<int>(body.size()));
        std::string port = std::to_string(route.port);
        BIO *resp =
            OSSL_HTTP_transfer(nullptr, "127.0.0.1", port.c_str(), "/", 0, nullptr, "127.0.0.1", nullptr,
                               nullptr, nullptr, nullptr, 0, nullptr, "application/ocsp-request", req,
                               "application/ocsp-response", 1, 0, route.timeout_s, 0);
        Done done{reply, token, {}, resp != nullptr};
        char buf[4096];
        for (int n; resp != nullptr && (n = BIO_read(resp, buf, sizeof buf)) > 0;)
            done.bytes.insert(done.bytes.end(), buf, buf + n);
        BIO_free(resp);
        BIO_free(req);
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(std::move(done));
        EXPECT_EQ(write(wake_[1], "x", 1), 1);
    }

    static int on_wake(int fd, void *opaque)
    {
        auto *self = static_cast<HttpFetcher *>(opaque);
        char buf[64];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        if (self->held_)
            return 0;
        std::vector<Done> ready;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            ready.swap(self->done_);
        }
        for (Done &d : ready) {
            --self->outstanding_;
            long len = d.ok ? static_cast<long>(d.bytes.size()) : 0;
            self->reply_returns.push_back(d.reply(d.bytes.data(), len, d.token));
        }
        return 0;
    }

    int wake_[2] = {-1, -1};
    bool held_ = false;
    int outstanding_ = 0;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::vector<Done> done_;
};

// What the result callback of one check was given.
struct CheckAnswer {
    int calls = 0;
    int rc = 1;
    int level = -7;
    long expiry = -7;

    static void record(fwValidationRC rc, const char *, int level, long expiry, void *opaque)
    {
        auto *a = static_cast<CheckAnswer *>(opaque);
        ++a->calls;
        a->rc = rc;
        a->level = level;
        a->expiry = expiry;
    }
};

// Turns the default loop until the check answered and every post was
// delivered, or 30 s passed.
inline void settle(const CheckAnswer &answer, const HttpFetcher &fetcher)
{
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         (answer.calls == 0 || fetcher.outstanding() > 0) && std::chrono::steady_clock::now() < end;)
        turn_loop_briefly(default_env());
}

// The root CA as a key holder has it, naming OCSP servers by URL.
inline RootPtr revocation_root(const std::vector<std::string> &urls = {})
{
    auto *list = new fwPKObjects;
    for (const std::string &url : urls) {
        auto *server = new fwOcspServer("responder", url.c_str(), nullptr);
        list->Add(server);
        fwFreePKobj(server);
    }
    CertPtr cert = cert_of(RevocationPki::get().root);
    return RootPtr(new fwRootCA(new fwRootCA_imp("Revocation Test Root", cert.get(), 0xffff, 0, 255, nullptr,
                                                 0, nullptr, 0, 1, list)));
}

// A chain of DER certificates, leaf first.
inline fwCerts chain_of(const std::vector<const Bytes *> &ders)
{
    fwCerts chain(static_cast<int>(ders.size()));
    for (const Bytes *der : ders)
        chain.Add(cert_of(*der).release());
    return chain;
}
