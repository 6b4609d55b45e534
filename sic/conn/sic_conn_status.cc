// The table that attaches SicConnStatus records to connections.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/debug/debug_gate.h"
#include "sic/conn/internal/sic_conn_internal.h"

namespace {

std::mutex table_lock;
std::unordered_map<int, SicConnStatus *> statuses;
int last_id;

// The next id not in use; 0 is never one.
int next_id()
{
    do
        last_id = last_id == INT32_MAX ? 1 : last_id + 1;
    while (statuses.count(last_id));
    return last_id;
}

} // namespace

int sic__conn_status_attach(FwConn *conn, const char *service)
{
    if (!conn || sic__conn_status(conn))
        return -1;
    auto *status = static_cast<SicConnStatus *>(calloc(1, sizeof(SicConnStatus)));
    if (!status || (service && !(status->service = strdup(service)))) {
        TD_DEBUG_LINE(0, "sic__conn_status_attach: could not allocate memory");
        free(status);
        return -1;
    }
    std::lock_guard<std::mutex> guard(table_lock);
    conn->sic_status = next_id();
    statuses[conn->sic_status] = status;
    return 0;
}

SicConnStatus *sic__conn_status(FwConn *conn)
{
    if (!conn || conn->sic_status == 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(table_lock);
    auto found = statuses.find(conn->sic_status);
    return found != statuses.end() ? found->second : nullptr;
}

void sic__conn_status_release(FwConn *conn)
{
    if (!conn || conn->sic_status == 0)
        return;
    SicConnStatus *status = nullptr;
    {
        std::lock_guard<std::mutex> guard(table_lock);
        auto found = statuses.find(conn->sic_status);
        if (found != statuses.end()) {
            status = found->second;
            statuses.erase(found);
        }
    }
    conn->sic_status = 0;
    if (status) {
        free(status->service);
        free(status->message);
        free(status);
    }
}
