// The lines the manual pages of dist/man/ quote, for the tests that
// produce those lines to check them against the page: a page that quotes a
// message in another form than the program prints it tells the
// administrator something that does not hold.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/text_file.h"

// The source of one page, TARNWICK_MAN_DIR/<page>.
inline std::string ManPageSource(const std::string &page)
{
    return read_text_file(std::string(TARNWICK_MAN_DIR) + "/" + page);
}

// The pattern of a text the page sets in bold: each italic part
// (\fI...\fP, a placeholder such as the file's name, which may be empty)
// and each "..." (text left out) stands for any text, the escapes stand for
// what they print, and the rest is literal. The placeholder "reason" is
// caught as the pattern's one group, and the parts before it take as little
// as they can: a reason may hold ": " itself.
inline std::string ManPageLinePattern(const std::string &text)
{
    static const std::map<std::string, std::string> escapes = {
        {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}, {"\\&", ""}, {"\\fB", ""}, {"\\fR", ""},
    };
    std::string pattern;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 3, "\\fI") == 0) {
            const size_t end = text.find("\\fP", at);
            pattern += text.compare(at, 12, "\\fIreason\\fP") == 0 ? "(.*)" : ".*?";
            at = end == std::string::npos ? text.size() : end + 3;
            continue;
        }
        if (text.compare(at, 3, "...") == 0) {
            pattern += ".*?";
            at += 3;
            continue;
        }
        bool escaped = false;
        for (const auto &[escape, printed] : escapes)
            if (text.compare(at, escape.size(), escape) == 0) {
                for (const char c : printed)
                    pattern += std::string("\\") + c;
                at += escape.size();
                escaped = true;
                break;
            }
        if (escaped)
            continue;
        if (text.compare(at, 3, "\\fP") == 0) {
            at += 3;
            continue;
        }
        const char c = text[at++];
        // ECMAScript takes an escaped character that is no part of a name
        // as itself, but refuses an escaped "_".
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_')
            pattern += c;
        else
            pattern += std::string("\\") + c;
    }
    return pattern;
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> TextLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The arguments of a macro line, as roff splits them: at blanks, but for a
// quoted argument.
inline std::vector<std::string> ManPageArguments(const std::string &line)
{
    std::vector<std::string> arguments;
    size_t at = line.find(' ');
    while (at != std::string::npos && at < line.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos)
            break;
        const bool quoted = line[at] == '"';
        const size_t end = quoted ? line.find('"', at + 1) : line.find(' ', at);
        arguments.push_back(line.substr(at + (quoted ? 1 : 0), end == std::string::npos
                                                                   ? std::string::npos
                                                                   : end - at - (quoted ? 1 : 0)));
        at = end == std::string::npos ? end : end + 1;
    }
    return arguments;
}

// One bold text of a page: its pattern, and whether it holds the
// placeholder "reason", whose text must be one of the reasons the page
// lists.
struct ManPageLine {
    std::regex pattern;
    bool reasoned;
};

// Every bold text of the page: a ".B" line whole, and the bold arguments of
// ".BR" and ".RB" (the first and every other one from there).
inline std::vector<ManPageLine> ManPageLines(const std::string &page)
{
    std::vector<ManPageLine> lines;
    const auto add = [&](const std::string &text) {
        lines.push_back(
            {std::regex(ManPageLinePattern(text)), text.find("\\fIreason\\fP") != std::string::npos});
    };
    for (const std::string &line : TextLines(ManPageSource(page))) {
        if (line.rfind(".B ", 0) == 0) {
            const std::string text = line.substr(3);
            add(text.size() >= 2 && text.front() == '"' && text.back() == '"'
                    ? text.substr(1, text.size() - 2)
                    : text);
        } else if (line.rfind(".BR ", 0) == 0 || line.rfind(".RB ", 0) == 0) {
            const std::vector<std::string> arguments = ManPageArguments(line);
            for (size_t i = line[1] == 'B' ? 0 : 1; i < arguments.size(); i += 2)
                add(arguments[i]);
        }
    }
    return lines;
}

// Whether the page quotes the text whole: one of its bold texts, with its
// placeholders filled in; a line with a reason, with a reason the page
// lists.
inline testing::AssertionResult ManPageQuotes(const std::string &page, const std::string &text)
{
    static std::map<std::string, std::vector<ManPageLine>> pages;
    auto found = pages.find(page);
    if (found == pages.end())
        found = pages.emplace(page, ManPageLines(page)).first;
    if (found->second.empty())
        return testing::AssertionFailure() << "dist/man/" << page << " has no bold text";
    for (const ManPageLine &line : found->second) {
        std::smatch match;
        if (!std::regex_match(text, match, line.pattern))
            continue;
        if (!line.reasoned)
            return testing::AssertionSuccess();
        const std::string reason = match[1];
        for (const ManPageLine &listed : found->second)
            if (!listed.reasoned && std::regex_match(reason, listed.pattern))
                return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "dist/man/" << page << " quotes no line as the program prints it:\n"
                                       << text;
}

// The SIC error a connection line names, as the daemon's page quotes it:
// what the brackets after "the secure channel refused the connection" hold,
// from "SIC error"; empty when the line names none.
inline std::string SicErrorOf(const std::string &line)
{
    const size_t open = line.find("(SIC error ");
    if (open == std::string::npos)
        return "";
    int depth = 0;
    for (size_t at = open; at < line.size(); at++) {
        depth += line[at] == '(' ? 1 : line[at] == ')' ? -1 : 0;
        if (depth == 0)
            return line.substr(open + 1, at - open - 1);
    }
    return "";
}

// Whether the daemon's pages quote each line of its output as it printed
// it: the configuration's page the lines of reading the file, the daemon's
// the others, a refusal of the secure channel also by its SIC error.
inline testing::AssertionResult DaemonPagesQuote(const std::string &lines)
{
    for (const std::string &line : TextLines(lines)) {
        if (line.empty())
            continue;
        if (!ManPageQuotes("tarnwick2syslog.8", line) && !ManPageQuotes("tarnwick2syslog.conf.5", line))
            return testing::AssertionFailure()
                   << "neither dist/man/tarnwick2syslog.8 nor tarnwick2syslog.conf.5 quotes the line as the "
                      "daemon prints it:\n"
                   << line;
        const std::string sic = SicErrorOf(line);
        if (!sic.empty() && !ManPageQuotes("tarnwick2syslog.8", sic))
            return ManPageQuotes("tarnwick2syslog.8", sic);
    }
    return testing::AssertionSuccess();
}
