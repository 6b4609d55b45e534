// How the configuration's checks show a value, refuse a key and warn; shared by
// the reading of the file and the check of what the method needs.
#pragma once

#include <string>
#include <vector>

namespace Tarnwick {

// A value as a message shows it: bytes that are not printable (a NUL, a
// control character) as \xNN, so that the text shown is the text read.
std::string Shown(const std::string &text);

// The items in turn, as a line names them: "a", "a and b", "a, b and c".
std::string NamedInTurn(const std::vector<std::string> &items);

// What makes an address value unusable when it is a mistake of the writing
// (quotes, a blank, a no-break space, a port after the address), as "; the
// value holds ...: what to do", naming portSetting as where a port goes;
// empty when none of these is found.
std::string AddressMistake(const std::string &value, const std::string &portSetting);

// What is wrong with a value made only of digits and dots that is not four
// decimal numbers from 0 to 255 without leading zeros, and where the
// resolver would send the records for it, as "<what is wrong>, so the
// resolver would ..."; empty for a dotted IPv4 address and for any value
// with another character (a host name), which the resolver looks up as a
// name.
std::string DottedAddressMistake(const std::string &value);

// Writes a configuration error on standard error and in the system log and
// refuses the key as a bad option (exit status 255).
[[noreturn]] void RefuseKey(const char *key, const std::string &value, const std::string &message);

// Writes a configuration line, a warning or a refusal, on standard error
// and in the system log.
void WriteConfigLine(const std::string &message);

} // namespace Tarnwick
