// Reading a client's session request (NEXAL_LEA_INIT): mode and file
// type, the file's name or id as the file type asks, the position (with
// the record number for a record position) and the suspend flag, which a
// client of the older kind does not send.
#include "lea/client/lea_client.h"
#include "lea/internal/lea_report.h"
#include "lea/server/internal/lea_server_state.h"
#include "session/codec/dg.h"

enum class selector { none, name, id, unknown };

static selector file_selector(int32_t file_type)
{
    auto type = static_cast<uint32_t>(file_type);
    if (type == 1 || type == 4 || type == 100 || (type >= 0x80000112 && type <= 0x80000115))
        return selector::id;
    if (type == 0 || type == 7 || type == 8 || type == 103 || type == 104 ||
        (type >= 0x80000002 && type <= 0x80000004) || (type >= 0x80000102 && type <= 0x80000105))
        return selector::name;
    if (type == 2 || type == 3 || type == 5 || type == 6 || type == 101 || type == 102 ||
        (type >= 0x80000122 && type <= 0x80000125) || (type >= 0x80000132 && type <= 0x80000135))
        return selector::none;
    return selector::unknown;
}

static int missing(const char *line)
{
    lea__report(line);
    return -1;
}

int lea__server_read_request(_NexalDatagram *dg, lea_server_request *request)
{
    *request = {};
    if (dg_scanf(dg, "dd", &request->mode, &request->file_type) != 0)
        return missing("lea_server_demultiplex_datagram: unable to read mode and file type from dg");
    switch (file_selector(request->file_type)) {
    case selector::id:
        if (dg_scanf(dg, "+d", &request->file_id) != 0)
            return missing("lea_server_demultiplex_datagram: ubable to read fileid from dg");
        break;
    case selector::name: {
        char *name = nullptr;
        if (dg_scanf(dg, "+s", &name) != 0 || !name)
            return missing("lea_server_demultiplex_datagram: unable to read filename from dg");
        request->name = name;
        break;
    }
    case selector::none:
        break;
    case selector::unknown:
        // Such a request names its file in no known way: it is read on as
        // one that names none.
        lea__report("lea_server_demultiplex_datagram: incorrect log file received from client");
        break;
    }
    if (dg_scanf(dg, "+d", &request->position) != 0)
        return missing("lea_server_demultiplex_datagram: ubable to read pos from dg");
    if (request->position == LEA_AT_POS && dg_scanf(dg, "+d", &request->record) != 0)
        return missing("lea_server_demultiplex_datagram: ubable to read pos value from dg");
    if (dg_scanf(dg, "+d", &request->suspend) != 0) {
        lea__report(
            "lea_server_demultiplex_datagram: unable to read suspended value from dg; defaulting to resumed");
        request->suspend = 0;
        request->old_client = true;
    }
    return 0;
}
