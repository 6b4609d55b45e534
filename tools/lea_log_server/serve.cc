// The demo log server's handlers on the library's LEA server side.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>

#include "base/container/hash.h"
#include "glue/sic_glue.h"
#include "lea/client/lea_client.h"
#include "lea/server/lea_server.h"
#include "serve.h"
#include "session/codec/dg.h"
#include "session/comm/nexal_comm.h"
#include "session/comm/nexal_comm_record.h"
#include "session/entity/lea_entity_types.h"
#include "session/entity/nexal_entity.h"
#include "session/entity/nexal_entity_record.h"
#include "session/session/nexal_session.h"
#include "session/session/nexal_session_record.h"

namespace demo {

// Set by the constructor and cleared by the destructor. The static handlers reach the one live
// server through it, so a second Server made later takes it over from the first.
Server *Server::current_ = nullptr;

// Bytes of the buffer a datagram is built in.
constexpr int DG_SIZE = 65536;

Server::Server(const Sample &sample, std::chrono::seconds linger) : sample_(sample), linger_(linger)
{
    current_ = this;
}

Server::~Server()
{
    nexal_destroy_entity(entity_);
    current_ = nullptr;
}

bool Server::start(_NexalEnv *env, const Ports &ports)
{
    // An authenticated port of 0 is none: the entity then listens clear only.
    entity_ =
        nexal_init_entity(env, LEA_SERVER, NEXAL_ENTITY_NAME, "lea_log_server", NEXAL_SERVER_IP,
                          htonl(INADDR_LOOPBACK), NEXAL_SERVER_PORT, static_cast<int>(htons(ports.port)),
                          NEXAL_SERVER_AUTH_PORT, static_cast<int>(htons(ports.auth_port)),
                          NEXAL_SERVER_AUTH_TYPE, ports.auth_type, LEA_SERVER_REQUEST_HANDLER, on_request,
                          LEA_SERVER_SEND_RECORD_HANDLER, on_send, LEA_SERVER_END_HANDLER, on_end, 0);
    // False when nexal_init_entity gives no entity or nexal_start_server returns non-zero. Either
    // way entity_ keeps what init gave, and the destructor destroys it.
    return entity_ && nexal_start_server(entity_) == 0;
}

int Server::connections() const
{
    // Counts the entries of the entity's comms hash; before start, or after a failed init, there
    // is no entity and the count is 0.
    return entity_ ? hash_nelements(entity_->comms) : 0;
}

std::string Server::summary() const
{
    // records_served_ is a std::map, so logs come in name order. For example, {"fw" 3, "vpn" 2}
    // with finished_ 1 gives "served 5 records in 1 sessions (fw 3, vpn 2)". With no records
    // served, the part in brackets is left out.
    int total = 0;
    std::string logs;
    for (const auto &[name, count] : records_served_) {
        total += count;
        logs += (logs.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    return "served " + std::to_string(total) + " records in " + std::to_string(finished_) + " sessions" +
           (logs.empty() ? "" : " (" + logs + ")");
}

// The attribute names (dictionary 0, each with its id as value), then the
// log's other dictionaries, each entry's value as its type carries it.
void Server::send_dictionaries(_NexalSession *session, const SampleLog &log)
{
    // One buffer serves every datagram of this function. Each dg_init starts it over, so a
    // datagram must be sent before the next is begun.
    static char buffer[DG_SIZE];
    _NexalDatagram dg;
    dg_init(&dg, session, NEXAL_LEA_DICT, buffer, sizeof buffer);
    // Dictionary 0 has type 9. Its entry i pairs the attribute's name with i, so an attribute's id
    // is its place in log.attributes.
    dg_printf(&dg, "dddd", 0, 9, static_cast<int>(log.attributes.size()), 1);
    for (size_t i = 0; i < log.attributes.size(); ++i)
        dg_printf(&dg, "sd", log.attributes[i].c_str(), static_cast<int>(i));
    nexal_send_datagram(session, &dg);
    for (const Dict &dict : log.dicts) {
        dg_init(&dg, session, NEXAL_LEA_DICT, buffer, sizeof buffer);
        dg_printf(&dg, "dddd", dict.id, dict.type, static_cast<int>(dict.entries.size()), 1);
        for (const DictEntry &entry : dict.entries) {
            dg_printf(&dg, "s", entry.text.c_str());
            // Types not listed here send only the entry's text. This matches the types sample.h
            // gives dictionary values for.
            switch (dict.type) {
            case 6:
                dg_printf(&dg, "c", entry.value.byte);
                break;
            case 8:
                dg_printf(&dg, "a", entry.value.addr);
                break;
            case 10:
            case 11:
                dg_printf(&dg, "p", entry.value.port);
                break;
            case 1 ... 5:
            case 9:
            case 15:
                dg_printf(&dg, "d", entry.value.i32);
                break;
            default:
                break;
            }
        }
        nexal_send_datagram(session, &dg);
    }
}

void Server::say_connection(_NexalSession *session)
{
    int type = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    // Both sessions of a client go on its one connection; the library
    // numbers each connection once.
    if (nexal_get_peer_address(session, &type, &address, &port) != 0 || type != NEXAL_COMM_AUTH ||
        !connections_said_.insert(session->comm->id).second)
        return;
    // "?" stays when inet_ntop cannot format the address.
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address, text, sizeof text);
    int resumed = 0;
    // A non-zero return from nexal_sic_get_tls_resumed is read as the connection having no TLS.
    const char *tls = nexal_sic_get_tls_resumed(session, &resumed) != 0 ? "no TLS"
                      : resumed                                         ? "TLS session resumed"
                                                                        : "new TLS session (full handshake)";
    // The library gives the address and the port in network order.
    std::printf("lea_log_server: authenticated connection from %s port %u: %s\n", text,
                static_cast<unsigned>(ntohs(port)), tls);
}

static std::string position_text(int position, int record)
{
    switch (position) {
    case LEA_AT_START:
        return "its start";
    case LEA_AT_END:
        return "its end";
    default:
        return "record " + std::to_string(record);
    }
}

int Server::on_request(_NexalSession *session, int, int file_type, const char *name, int file_id,
                       int position, int record)
{
    const Sample &sample = current_->sample_;
    // A name wins over a file id. With neither, the first log of the sample is served, and an
    // empty sample leaves none.
    const SampleLog *log = name                    ? sample.by_name(name)
                           : file_id != 0          ? sample.by_file_id(file_id)
                           : sample.logs().empty() ? nullptr
                                                   : &sample.logs().front();
    unsigned id = session->id;
    if (!log) {
        std::printf("lea_log_server: session %u asks for %s (file type %d): no such log\n", id,
                    name ? name : std::to_string(file_id).c_str(), file_type);
        // A refused request stores nothing in served_, so on_end later finds no entry and leaves
        // open_ and finished_ untouched.
        return 1;
    }
    // The sample stands for what the firewall logs while the session runs:
    // a session from the end of the log gets it all as much as one from
    // its start.
    Served &served = current_->served_[session];
    served.log = log;
    // LEA_AT_START and LEA_AT_END both start at record 0. A requested record at or past the end
    // goes straight to the end of file in on_send.
    served.next = position == LEA_AT_POS ? static_cast<size_t>(record) : 0;
    *_nexal_get_session_opaque_ptr(session) = &served;
    ++current_->open_;
    current_->say_connection(session);
    // On the authenticated port the identity that answers the client shows
    // which of the server's identities its SIC name reached.
    const char *identity = nullptr;
    const std::string as = nexal_session_get_my_sic_name(session, &identity) == 0 && identity
                               ? std::string(" as ") + identity
                               : "";
    std::printf("lea_log_server: session %u asks for %s from %s%s\n", id, log->name.c_str(),
                position_text(position, record).c_str(), as.c_str());
    static char buffer[DG_SIZE];
    // The acknowledgement goes before the dictionaries. Each uses its own static buffer.
    lea_acknowledge_ok(session, buffer, sizeof buffer, log->name.c_str(), log->file_id);
    current_->send_dictionaries(session, *log);
    return 0;
}

int Server::on_send(_NexalSession *session)
{
    // The entry was stored by on_request for this session.
    Served &served = current_->served_[session];
    const SampleLog &log = *served.log;
    unsigned id = session->id;
    if (served.next < log.records.size()) {
        const SampleRecord &record = log.records[served.next];
        // The record's index in the log is sent as its record number.
        if (learecord_send(record.record, session, static_cast<int>(served.next)) != 0) {
            std::printf("lea_log_server: session %u: cannot send %s record %zu\n", id, log.name.c_str(),
                        served.next);
            return -1;
        }
        std::printf("lea_log_server: served %s record %zu to session %u: %s\n", log.name.c_str(), served.next,
                    id, record.text.c_str());
        ++served.next;
        ++current_->records_served_[log.name];
        return LEA_SERVER_RECORD_SENT;
    }
    auto now = std::chrono::steady_clock::now();
    // The end of file is acknowledged once per session. eof_time marks when the linger starts.
    if (!served.at_eof) {
        static char buffer[DG_SIZE];
        lea_acknowledge_eof(session, &served.eof_sent, buffer, sizeof buffer, log.name.c_str(), log.file_id);
        served.at_eof = true;
        served.eof_time = now;
    }
    // For example, with linger_ of 5 seconds, calls within 5 seconds of the end of file return
    // LEA_SERVER_NOTHING_NOW. The first call after that ends the session.
    if (now - served.eof_time < current_->linger_)
        return LEA_SERVER_NOTHING_NOW;
    std::printf("lea_log_server: end of %s for session %u; ending the session\n", log.name.c_str(), id);
    lea_server_end_session(session);
    return -1;
}

int Server::on_end(_NexalSession *session)
{
    // Only sessions on_request accepted are found here. Erasing the entry ends the Served that the
    // session's opaque pointer points to.
    auto it = current_->served_.find(session);
    if (it == current_->served_.end())
        return 0;
    std::printf("lea_log_server: session %u ended\n", session->id);
    current_->served_.erase(it);
    --current_->open_;
    // finished_ and open_ change together, so an ended session moves from open() to finished().
    ++current_->finished_;
    return 0;
}

} // namespace demo
