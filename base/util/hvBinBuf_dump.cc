// Text dumps of byte buffers.
#include <cstdio>
#include <string>

#include "base/debug/debug.h"
#include "base/util/hvBinBuf.h"
#include "base/util/stream.h"

static std::string indent_of(int indent)
{
    // Negative indents count as none, and anything above 79 is cut to 79 tabs.
    if (indent < 0)
        indent = 0;
    return std::string(indent > 79 ? 79 : indent, '\t');
}

// The dump lines of bytes: 16 "%02x " groups to a line, each line after the
// indent, with a final newline. A sensitive buffer shows only its size.
static std::string dump_lines(const unsigned char *data, uint32_t len, bool sensitive,
                              const std::string &indent)
{
    if (sensitive)
        return indent + "<sensitive, " + std::to_string(len) + " bytes>\n";
    std::string out;
    // Room for two hex digits, a space and the final 0.
    char group[4];
    for (uint32_t i = 0; i < len; i++) {
        // Twenty bytes give a line of 16 groups and a line of 4, each after the indent; zero bytes
        // give only the final newline.
        if (i % 16 == 0) {
            if (i)
                out += '\n';
            out += indent;
        }
        snprintf(group, sizeof group, "%02x ", data[i]);
        out += group;
    }
    out += '\n';
    return out;
}

void hvBinBuf::Sprint(FwStream *stream, const char *title, int indent) const
{
    if (!stream)
        return;
    std::string in = indent_of(indent);
    // The title line takes the same indent as the dump below it.
    if (title)
        stream->Puts((in + title + ":\n").c_str());
    stream->Puts(dump_lines(data_, length_, sensitive_, in).c_str());
}

void hvBinBuf::Fprint(FILE *file, int indent) const
{
    if (!file)
        file = stdout;
    std::string in = indent_of(indent);
    // Emptiness is checked before sensitivity, so an empty sensitive buffer prints "Empty".
    if (IsEmpty())
        fprintf(file, "%sEmpty\n", in.c_str());
    else
        fputs(dump_lines(data_, length_, sensitive_, in).c_str(), file);
}

void hvBinBuf::Herror(const char *title) const
{
    // When the gate is closed nothing is emitted, not even the title.
    if (!herror__gate())
        return;
    if (title)
        herror_func(0, 0, "%s:", title);
    // The checks go in order: empty first, then sensitive, then at most the first 400 bytes are
    // dumped.
    if (IsEmpty())
        herror_func(0, 0, "hvBinBuf Empty");
    else if (sensitive_)
        herror_func(0, 0, "<sensitive, %u bytes>", length_);
    else
        hex_herror(data_, (int)(length_ > 400 ? 400 : length_));
}
