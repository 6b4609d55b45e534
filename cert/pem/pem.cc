// PEM armour on top of the Base64 coder.
#include <cstring>

#include "base/debug/debug_gate.h"
#include "base/util/base64.h"
#include "cert/pem/pem.h"

#define PEM_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

int Base64Encode_PEM(const fwString &header, const fwString &footer, const hvBinBuf &data, fwString &out)
{
    char *text = nullptr;
    int text_len = 0;
    Base64Encode(data.Data(), static_cast<int>(data.Len()), &text, &text_len);
    int rc = -1;
    if (text && text_len > 0) {
        out = header;
        out += fwString(text, text_len);
        out += footer;
        rc = 0;
    }
    Base64FreeBuffer(text);
    return rc;
}

int CheckCompliance(std::string &text, unsigned line, const char *footer)
{
    static const char *const who = "CheckCompliance";
    // The body may be a key's: the lines name sizes and positions, never
    // the text.
    PEM_DEBUG("%s: processing footer of a body of length= %d", who, static_cast<int>(text.size()));
    const size_t flen = strlen(footer);
    size_t pos = 0;
    size_t nl = text.find('\n', pos);
    // Full lines: each newline stands at the last position of its line.
    while (line > 0 && nl != std::string::npos && nl == pos + line - 1) {
        pos += line;
        nl = text.find('\n', pos);
    }
    size_t found;
    if (nl != std::string::npos && text.compare(nl + 1, flen, footer) == 0) {
        found = nl + 1; // a short last line
    } else if (text.compare(pos, flen, footer) == 0) {
        found = pos;
    } else {
        PEM_DEBUG("%s: Footer is not found right after the content (at %d). Either not all the body lines "
                  "lengthes are %d, or footer doesn't exist at all.",
                  who, static_cast<int>(pos), static_cast<int>(line));
        return -1;
    }
    if (found + flen + 2 < text.size()) {
        PEM_DEBUG(
            "%s: The string (len = %d) containes characters after the footer (footer length = %d, found "
            "at %d)- exit.",
            who, static_cast<int>(text.size()), static_cast<int>(flen), static_cast<int>(found));
        return -1;
    }
    return static_cast<int>(found);
}

int StripString(std::string &text, unsigned from, const char *set)
{
    size_t at = from;
    while ((at = text.find_first_of(set, at)) != std::string::npos) {
        size_t end = text.find_first_not_of(set, at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return 1;
}

int Base64Decode_PEM(const char *text, unsigned char **out, int &len, const char *header, const char *footer,
                     int strict, const char *strip)
{
    static const char *const who = "Base64Decode_PEM";
    if (!text || !header || !footer || !out || len < 1) {
        PEM_DEBUG("%s: Invalid input arguments", who);
        return -3;
    }
    // The input may carry a key: the line names only its size and header.
    PEM_DEBUG("%s: Start base64 decoding of %d characters, header is %s", who, len, header);
    std::string body(text, strnlen(text, static_cast<size_t>(len)));
    size_t at = body.find(header);
    if (strict >= 1 && at != 0) {
        PEM_DEBUG("%s: Header is not at the top (%d) - exit", who, at == std::string::npos ? -1 : (int)at);
        return -2;
    }
    unsigned line = 64;
    if (at != std::string::npos) {
        body.erase(0, at + strlen(header));
        // Body lines end as the header line does.
        if (!body.empty() && body[0] == '\r') {
            ++line;
            body.erase(0, 1);
        }
        if (!body.empty() && body[0] == '\n') {
            ++line;
            body.erase(0, 1);
        }
    }
    // Without the footer a strict decode ends here; otherwise the body goes
    // on to the decoder as it is and its result counts.
    size_t foot = body.find(footer);
    if (strict >= 1) {
        int found = CheckCompliance(body, line, footer);
        if (found < 0)
            return -2;
        foot = static_cast<size_t>(found);
    }
    if (foot != std::string::npos)
        body.erase(foot);
    if (strip)
        StripString(body, 0, strip);
    unsigned char *bytes = nullptr;
    int count = 0;
    Base64Decode(body.data(), static_cast<int>(body.size()), &bytes, &count);
    if (!bytes) {
        PEM_DEBUG("%s: Cannot decode buffer (NULL) to PEM format", who);
        return -1;
    }
    if (count <= 0) {
        Base64FreeBuffer(bytes);
        PEM_DEBUG("%s: Cannot decode buffer (0) to PEM format", who);
        return -1;
    }
    *out = new unsigned char[static_cast<size_t>(count)];
    memcpy(*out, bytes, static_cast<size_t>(count));
    Base64FreeBuffer(bytes);
    len = count;
    PEM_DEBUG("%s: Succeeded base64 decoding, new length is %d ", who, count);
    return 0;
}
