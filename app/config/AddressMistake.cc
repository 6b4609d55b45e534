// What makes a configured address unusable when it is a plain mistake of
// the writing: quotes or a no-break space copied from a document, a port
// written after the address, or two values on one line. The resolver and
// the address parser only say "unknown" to each, which points at the name
// server or the host rather than at the line.
#include "app/config/ConfigRefusal.h"

#include <cctype>

namespace Tarnwick {

namespace {

// The quotes a word processor writes, in UTF-8: single and double, left
// and right.
const char *const typographicQuotes[] = {"\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x9D"};

bool HoldsTypographicQuote(const std::string &value)
{
    for (const char *quote : typographicQuotes)
        if (value.find(quote) != std::string::npos)
            return true;
    return false;
}

// The ":port" at the end of "address:port": one colon, digits after it and
// something before it; empty for anything else, an IPv6 address among them.
std::string TrailingPort(const std::string &value)
{
    const std::string::size_type colon = value.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size() ||
        value.find(':', colon + 1) != std::string::npos)
        return "";
    for (std::string::size_type at = colon + 1; at < value.size(); ++at)
        if (!std::isdigit(static_cast<unsigned char>(value[at])))
            return "";
    return value.substr(colon);
}

// The no-break space in UTF-8. A document or a web page puts it where a
// line must not break, often after a value, and a copy keeps it; it shows
// as a blank, yet neither strip nor the blank check below sees it.
const char noBreakSpace[] = "\xC2\xA0";

} // namespace

std::string AddressMistake(const std::string &value, const std::string &portSetting)
{
    if (value.find_first_of("'\"") != std::string::npos)
        return "; the value holds quotes: write the address without them";
    if (HoldsTypographicQuote(value))
        return "; the value holds typographic quotes: write the address without them";
    if (value.find_first_of(" \t") != std::string::npos)
        return "; the value holds a blank: give one address";
    if (value.find(noBreakSpace) != std::string::npos)
        return "; the value holds a no-break space (the bytes C2 A0): write the address without it";
    const std::string port = TrailingPort(value);
    if (!port.empty())
        return "; the value holds a port (" + port + "): give the address alone, and the port with " +
               portSetting;
    return "";
}

} // namespace Tarnwick
