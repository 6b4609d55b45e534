// Feeds arbitrary bytes to a client session as a sequence of log-file list
// datagrams, then reads every complete list through the accessors. The
// input is cut into pieces, each a 2-byte big-endian length and that many
// body bytes.
#include <cstring>
#include <vector>

#include "lea/client/fuzz/fuzz_client.h"
#include "lea/tracking/lea_file_info.h"
#include "lea/tracking/lea_logtrack.h"
#include "session/codec/dg.h"

// The list is whole: exactly one end entry, at the end, and names that
// end within their room.
static void check_list(const lealogtrack_table *list)
{
    check(list->entries && list->count >= 0);
    for (int32_t i = 0; i <= list->count; ++i) {
        check((list->entries[i].second == 0) == (i == list->count));
        check(memchr(list->entries[i].name, '\0', LEALOGTRACK_NAME_SIZE) != nullptr);
    }
}

static void read_list(_NexalSession *session, int32_t count)
{
    const char *name = nullptr;
    int id = 0, second = 0, walked = 0;
    for (int rc = lea_get_first_file_info(session, &name, &id, &second); rc == 0 || rc == 4;
         rc = lea_get_next_file_info(session, &name, &id, &second))
        ++walked;
    check(walked == count);
    lea_get_last_file_info(session, &name, &id, &second);
    lea_get_fileid_by_filename(session, &id, &second, "fw");
    lea_get_fileid_by_filename(session, &id, &second, name ? name : "x");
    lea_get_filename_by_fileid(session, &name, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzClient client;
    while (size >= 2) {
        size_t length = static_cast<size_t>(data[0]) << 8 | data[1];
        data += 2;
        size -= 2;
        length = length < size ? length : size;
        // An exact-size copy, so that any read past the body is caught.
        std::vector<char> body(data, data + length);
        data += length;
        size -= length;
        _NexalDatagram dg;
        dg_create(&dg, nullptr, NEXAL_LEA_LOGTRACK, body.data(), static_cast<int>(body.size()));
        int rc = lea_client_demultiplex_datagram(&client.session, &dg);
        check(rc == 0 || rc == -1);
        lea_logfiles_state &files = client.state()->files;
        if (files.parsed) {
            check_list(files.parsed);
            read_list(&client.session, files.parsed->count);
        }
    }
    return 0;
}
