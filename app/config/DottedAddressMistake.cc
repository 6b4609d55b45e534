// What is wrong with a host made only of digits and dots that is not a
// dotted IPv4 address. The resolver takes such a host for an address in the
// C library's forms: a part with a leading zero is octal and a short form is
// filled with zeros, so "127.000.000.010" and "127.8" both reach 127.0.0.8,
// another host than the one written, with no word of it.
#include "app/config/ConfigRefusal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <netinet/in.h>
#include <string_view>
#include <vector>

namespace Tarnwick {

namespace {

const size_t dottedParts = 4;

std::vector<std::string> DotParts(const std::string &value)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (std::string::size_type dot; (dot = value.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(value.substr(start, dot - start));
    parts.push_back(value.substr(start));
    return parts;
}

std::string PartCount(size_t count)
{
    return "it has " + std::to_string(count) + (count == 1 ? " part" : " parts") + ", not 4";
}

// "the part '010' has a leading zero", or every such part named in one
// clause; empty when no part has one.
std::string LeadingZeros(const std::vector<std::string> &parts)
{
    std::vector<std::string> padded;
    for (const std::string &part : parts)
        if (part.size() > 1 && part[0] == '0')
            padded.push_back("'" + part + "'");
    if (padded.empty())
        return "";
    if (padded.size() == 1)
        return "the part " + padded[0] + " has a leading zero, read as octal";
    return "the parts " + NamedInTurn(padded) + " have leading zeros, read as octal";
}

// Compared as text, so that a part of any length is read without overflow.
bool AboveByte(const std::string &part)
{
    const std::string_view digits =
        std::string_view(part).substr(std::min(part.find_first_not_of('0'), part.size()));
    return digits.size() > 3 || (digits.size() == 3 && digits > "255");
}

// The first mistake found, in the order the refusal names them; empty for a
// dotted IPv4 address.
std::string WhatIsWrong(const std::vector<std::string> &parts)
{
    for (const std::string &part : parts)
        if (part.empty())
            return "it has an empty part";
    if (parts.size() > dottedParts)
        return PartCount(parts.size());
    const std::string zeros = LeadingZeros(parts);
    if (!zeros.empty())
        return zeros;
    for (const std::string &part : parts)
        if (AboveByte(part))
            return "the part '" + part + "' is above 255";
    if (parts.size() < dottedParts)
        return PartCount(parts.size());
    return "";
}

// glibc's gethostbyname reads a name made only of digits and dots with
// inet_aton and looks no further, so inet_aton says where the records would
// go.
std::string ResolverReading(const std::string &value)
{
    in_addr address{};
    if (inet_aton(value.c_str(), &address) == 0)
        return ", so the resolver would find no address in it";
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return std::string(", so the resolver would send the records to ") + text;
}

} // namespace

std::string DottedAddressMistake(const std::string &value)
{
    if (value.empty() || value.find_first_not_of("0123456789.") != std::string::npos)
        return "";
    const std::string wrong = WhatIsWrong(DotParts(value));
    return wrong.empty() ? "" : wrong + ResolverReading(value);
}

} // namespace Tarnwick
