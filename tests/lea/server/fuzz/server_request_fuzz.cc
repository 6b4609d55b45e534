// Reads arbitrary bytes as a LEA session request, as the server does: a
// request that reads gives a file name only where its file type names the
// file, and the name lies whole within the body.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lea/server/internal/lea_server_state.h"
#include "session/codec/dg.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that any read past the body is caught.
    std::vector<char> body(data, data + size);
    _NexalDatagram dg;
    dg_create(&dg, nullptr, 0x402, body.data(), static_cast<int>(body.size()));
    lea_server_request request;
    if (lea__server_read_request(&dg, &request) != 0)
        return 0;
    if (request.name) {
        // A null text on the wire reads as the codec's own empty text.
        const char *end = body.data() + body.size();
        bool inside = request.name > body.data() && request.name < end;
        check(inside ? memchr(request.name, '\0', static_cast<size_t>(end - request.name)) != nullptr
                     : request.name[0] == '\0');
    }
    check(request.position == 2 || request.record == 0);
    check(!request.old_client || request.suspend == 0);
    return 0;
}
