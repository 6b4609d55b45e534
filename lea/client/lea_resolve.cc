// The text of a record field's value, by its LEA value type, written into
// the session's text buffer.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "base/util/timeutil.h"
#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "runtime/net/addr_print.h"
#include "runtime/net/addr_pton.h"

// A mask's names with their commas stay within this many bytes, which
// always leaves room for the "..." and NUL that mark a cut list.
constexpr size_t MASK_TEXT_LIMIT = LEA_TEXT_BUFFER_SIZE - 4;

namespace {

// A text in the session's text buffer and its length without the NUL; the
// text is null when the value has none. Callers that copy the text take
// its length from here instead of counting it again.
struct resolved {
    const char *text;
    size_t length;
};

constexpr resolved no_text = {nullptr, 0};

} // namespace

// The text written from buffer up to end, closed with a NUL.
static resolved ended(char *buffer, char *end)
{
    *end = '\0';
    return {buffer, static_cast<size_t>(end - buffer)};
}

// Copies a text into the buffer, cut to what the buffer holds. A port's
// "Unknown" is already there.
static resolved copy(char *buffer, const char *text)
{
    size_t length = strnlen(text, LEA_TEXT_BUFFER_SIZE - 1);
    if (text != buffer)
        memcpy(buffer, text, length);
    return ended(buffer, buffer + length);
}

// Writes value in the base at out; the end of what it wrote. The buffer
// holds many times the longest number.
template <typename T> static char *digits(char *out, T value, int base = 10)
{
    return std::to_chars(out, out + 24, value, base).ptr;
}

// Writes prefix and the decimal value into the buffer.
static resolved number(char *buffer, const char *prefix, long long value)
{
    size_t length = strlen(prefix);
    memcpy(buffer, prefix, length);
    return ended(buffer, digits(buffer + length, value));
}

// The dictionary's text of the field's value, copied into the buffer, or
// no text. A negative dictionary id means the field names none.
static resolved looked_up(_NexalSession *session, char *buffer, const lea_record_field &field, int dict_id)
{
    if (dict_id < 0)
        return no_text;
    const char *text = lea_dictionary_lookup(session, &field.value, dict_id);
    return text ? copy(buffer, text) : no_text;
}

// The dictionary's text of the field's value, else the number.
static resolved looked_up_or_number(_NexalSession *session, char *buffer, const lea_record_field &field,
                                    int dict_id, long long value)
{
    const resolved text = looked_up(session, buffer, field, dict_id);
    return text.text ? text : number(buffer, "", value);
}

static resolved protocol(char *buffer, uint8_t number)
{
    switch (number) {
    case 6:
        return copy(buffer, "tcp");
    case 17:
        return copy(buffer, "udp");
    case 1:
        return copy(buffer, "icmp");
    default:
        return ended(buffer, digits(buffer, static_cast<int>(number)));
    }
}

static resolved address(_NexalSession *session, char *buffer, const lea_record_field &field)
{
    if (field.value.addr == 0)
        return copy(buffer, field.attr_id == 2 ? "localhost" : "0.0.0.0");
    const resolved text = looked_up(session, buffer, field, field.dict_id);
    return text.text ? text : copy(buffer, praddr(field.value.addr));
}

// The names of the set bits of a mask joined with ",".
static resolved mask_names(lea_client_state *state, const lea_record_field &field)
{
    char *buffer = state->text;
    int32_t id = field.dict_id;
    const lea_dict *dict = id >= 0 && id < state->dict_count ? state->dicts[id] : nullptr;
    if (!dict)
        return number(buffer, "", field.value.i32);
    auto mask = static_cast<uint32_t>(field.value.i32);
    if (mask == 0)
        return copy(buffer, "<invalid>");
    size_t at = 0;
    int64_t position = -1;
    for (int gap = get_index_of_mask(&mask); gap >= 0; gap = get_index_of_mask(&mask)) {
        position += gap + 1;
        if (position >= dict->count)
            break;
        const char *name = dict->entries[position].text;
        size_t length = strlen(name);
        if (length == 0)
            continue;
        if (at + length + 1 > MASK_TEXT_LIMIT) {
            lea__report("resolve_ufp_mask : buffer too short");
            memcpy(buffer + at, "...", 3);
            return ended(buffer, buffer + at + 3);
        }
        memcpy(buffer + at, name, length);
        at += length;
        buffer[at++] = ',';
    }
    if (at == 0)
        return copy(buffer, "<invalid>");
    return ended(buffer, buffer + at - 1);
}

// Minutes and seconds take two digits; a negative duration keeps its signs,
// which already make two characters of the small values.
static char *two_digits(char *out, int value)
{
    if (value >= 0 && value < 10)
        *out++ = '0';
    return digits(out, value);
}

// Hours, minutes and seconds: "h:mm:ss".
static resolved duration(char *buffer, int32_t seconds)
{
    char *at = digits(buffer, seconds / 3600);
    *at++ = ':';
    at = two_digits(at, seconds / 60 % 60);
    *at++ = ':';
    return ended(buffer, two_digits(at, seconds % 60));
}

static resolved uuid_text(char *buffer, const nexal_uuid *uuid)
{
    if (!uuid) {
        lea__fail(-1, "resolve_uuid: uuid is invalid");
        return no_text;
    }
    if (nexal_uuid_to_string(uuid, buffer, LEA_TEXT_BUFFER_SIZE) != 0) {
        lea__report("resolve_uuid: failed to convert uuid to string");
        return no_text;
    }
    return {buffer, strlen(buffer)};
}

static resolved ipv6_text(char *buffer, const unsigned char *bytes)
{
    if (!hv_inet_ntop(AF_INET6, bytes, buffer, LEA_TEXT_BUFFER_SIZE)) {
        lea__report("resolve_ipv6addr: failed to convert ipv6addr to string");
        return no_text;
    }
    return {buffer, strlen(buffer)};
}

static resolved resolve(_NexalSession *session, const lea_record_field &field)
{
    lea_client_state *state = lea__client_state(session);
    if (!state)
        return no_text;
    char *buffer = state->text;
    int32_t v = field.value.i32;
    switch (field.value_type) {
    case 1:
        if (field.dict_id < 0)
            lea__report("resolve_action: action_dictionary not sent");
        return looked_up_or_number(session, buffer, field, field.dict_id, v);
    case 2:
        if (field.dict_id < 0)
            return number(buffer, "", v);
        if (v > 63)
            return number(buffer, "bad interface number ", v);
        return looked_up_or_number(session, buffer, field, field.dict_id, v);
    case 3:
    case 4:
        return looked_up_or_number(session, buffer, field, field.dict_id, v);
    case 5:
        return number(buffer, "", v);
    case 6:
        return looked_up_or_number(session, buffer, field, field.dict_id, field.value.byte);
    case 7:
        return protocol(buffer, field.value.byte);
    case 8:
        return address(session, buffer, field);
    case 9:
        // The value is an attribute id: its name comes from dictionary 0.
        return looked_up_or_number(session, buffer, field, field.dict_id < 0 ? -1 : 0,
                                   static_cast<uint32_t>(v));
    case 10:
    case 11:
        return looked_up_or_number(session, buffer, field, field.dict_id, ntohs(field.value.port));
    case 12:
        return ended(buffer, digits(buffer, static_cast<unsigned>(v), 16));
    case 13:
        // Times are shown with their full date from now on.
        log_fulldate = 1;
        return copy(buffer, ltime(static_cast<time_t>(v)));
    case 14:
        return field.value.text ? copy(buffer, field.value.text) : no_text;
    case 15:
        return mask_names(state, field);
    case 16:
        return duration(buffer, v);
    case 17:
        return number(buffer, "", field.value.u16);
    case 24:
        return uuid_text(buffer, field.value.uuid);
    case 25:
        return ipv6_text(buffer, field.value.bytes);
    default:
        lea__report("lea_resolve_field: unable to find a suitable resolution");
        return no_text;
    }
}

const char *lea_resolve_field(_NexalSession *session, lea_record_field field)
{
    return resolve(session, field).text;
}

const char *lea_resolve_field_sized(_NexalSession *session, const lea_record_field &field, size_t *length)
{
    // A text value is its own text: given in place, cut as the buffer would
    // cut it, instead of being copied there first.
    if (field.value_type == 14 && field.value.text) {
        *length = strnlen(field.value.text, LEA_TEXT_BUFFER_SIZE - 1);
        return field.value.text;
    }
    const resolved text = resolve(session, field);
    *length = text.length;
    return text.text;
}
