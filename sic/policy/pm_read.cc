// Reading a policy file into a policy.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/util/regular_file.h"
#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_file.h"
#include "sic/policy/pm_names.h"
#include "sic/policy/pm_rules.h"
#include "sic/policy/pm_services.h"

namespace {

// Compared for exact equality with the number read from the "#!Format" line, so "#!Format 2" and
// "#!Format 2.000000" both pass and "#!Format 2.1" fails.
constexpr float PM_FORMAT = 2.0f;
// Longest line, its line end not counted.
constexpr size_t PM_LINE_MAX = 500;
// A policy file of thousands of rules is well below a megabyte; a larger
// file is not one.
constexpr size_t PM_FILE_MAX = 16 * 1024 * 1024;

// The section the reader is in: none before the first bracketed header, and other for a header
// whose name is not in section_names, whose lines are then skipped.
enum class Section {
    none,
    configuration,
    host_groups,
    port_groups,
    service_mappings,
    service_groups,
    method_groups,
    inbound_rules,
    outbound_rules,
    other,
};

// The state carried from line to line of one read: the policy filled, the path for messages, the
// current section and whether a format line has been seen.
struct Reader {
    _PMpolicy_t *policy;
    const char *path;
    Section section = Section::none;
    // Checked only at the end of the file, so the format line may stand anywhere in it.
    bool format_seen = false;
};

const struct {
    const char *name;
    Section section;
} section_names[] = {
    {"Configuration", Section::configuration},   {"Host groups", Section::host_groups},
    {"Port groups", Section::port_groups},       {"Service mappings", Section::service_mappings},
    {"Service groups", Section::service_groups}, {"Method groups", Section::method_groups},
    {"Inbound rules", Section::inbound_rules},   {"Outbound rules", Section::outbound_rules},
};

} // namespace

static const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A key ends at the first blank, tab or colon; its value begins after the
// run of blanks, tabs and colons that follows.
static void split_key(const char *line, std::string &key, const char **value)
{
    // For example "web : 80, 443" gives the key "web" and the value "80, 443"; the value keeps any
    // trailing blanks.
    size_t len = strcspn(line, " \t:");
    key.assign(line, len);
    *value = line + len + strspn(line + len, " \t:");
}

static std::string trimmed(const std::string &text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

static int leave_section(Reader &r)
{
    if (r.section != Section::service_mappings)
        return PM_OK;
    // Leaving the service mappings section turns the mappings gathered so far into entries of the
    // service table, which service groups and service checks look up later.
    return PM_policy_update_service_table(r.policy) == PM_OK ? PM_OK : PM_BAD_SERVICE_NAME;
}

static int enter_section(Reader &r, const char *line)
{
    // Leaving the old section comes first, so mappings are entered before any later section is
    // read.
    int rc = leave_section(r);
    if (rc != PM_OK)
        return rc;
    // The name runs from after the "[" to the first "]", or to the line's end when there is none.
    std::string name(line + 1, strcspn(line + 1, "]"));
    r.section = Section::other;
    for (const auto &known : section_names)
        if (name == known.name)
            r.section = known.section;
    return PM_OK;
}

static int configuration_line(Reader &r, const char *line)
{
    std::string key;
    const char *value;
    split_key(line, key, &value);
    // A later "name" line replaces an earlier one; keys other than the three named here are
    // ignored.
    if (key == "name") {
        char *name = strdup(value);
        if (!name)
            return PM_OUT_OF_MEMORY;
        free(r.policy->name);
        r.policy->name = name;
    } else if ((key == "version" && strtoul(value, nullptr, 10) < PM_POLICY_OLDEST_VERSION) ||
               (key == "oldest_supported_version" && strtoul(value, nullptr, 10) > PM_POLICY_VERSION)) {
        PM_DEBUG("PM_policy_read: PM_INCOMPATIBLE_VERSIONS (%s).", r.path);
        return PM_INCOMPATIBLE_VERSIONS;
    }
    return PM_OK;
}

// Host groups and service mappings take no check here: mappings are checked when their section is
// left.
static int group_line(Reader &r, const char *line)
{
    PMlist_t *groups = nullptr;
    PMcheck_t check = nullptr;
    int bad = PM_OK;
    const char *bad_name = "";
    switch (r.section) {
    case Section::host_groups:
        groups = r.policy->host_groups;
        break;
    case Section::service_mappings:
        groups = r.policy->service_mappings;
        break;
    case Section::port_groups:
        groups = r.policy->port_groups;
        check = pm__check_port;
        bad = PM_BAD_PORT_NUMBER;
        bad_name = "PM_BAD_PORT_NUMBER";
        break;
    case Section::service_groups:
        groups = r.policy->service_groups;
        check = pm__check_service;
        bad = PM_BAD_SERVICE_NAME;
        bad_name = "PM_BAD_SERVICE_NAME";
        break;
    case Section::method_groups:
        groups = r.policy->method_groups;
        check = pm__check_method;
        bad = PM_BAD_METHOD_NAME;
        bad_name = "PM_BAD_METHOD_NAME";
        break;
    default:
        return PM_OK;
    }
    std::string name;
    const char *members;
    split_key(line, name, &members);
    PMlist_t *group = nullptr;
    int rc = PM_names_from_text(members, name.c_str(), &group);
    if (rc != PM_OK)
        return rc;
    // Once appended the group belongs to the list; it stays there even when the check below fails
    // and the read returns that code.
    if (PM_list_append_item(groups, &group) != PM_OK) {
        PM_list_free(group);
        return PM_OUT_OF_MEMORY;
    }
    // Groups added later only let more names pass: checking the new group
    // is checking the whole list.
    if (check && !PM_policy_check_names(r.policy, group, groups, check)) {
        PM_DEBUG("PM_policy_read: %s (%s).", bad_name, r.path);
        return bad;
    }
    return PM_OK;
}

// Five fields separated by semicolons (empty fields do not count): source
// names, destination names, ports, services, methods.
static int rule_line(Reader &r, const char *line)
{
    std::vector<std::string> fields;
    // Empty fields are skipped, so "a;;b;c;d;e" still counts 5 fields; a trailing ";" adds none.
    for (const char *p = line; *p;) {
        size_t len = strcspn(p, ";");
        if (len > 0)
            fields.push_back(trimmed(std::string(p, len)));
        p += len + (p[len] ? 1 : 0);
    }
    if (fields.size() != 5) {
        PM_DEBUG("PM_policy_read: PM_BAD_POLICY_SOURCE rule of %d fields (%s).",
                 static_cast<int>(fields.size()), r.path);
        return PM_BAD_POLICY_SOURCE;
    }
    PMlist_t *methods = nullptr;
    // The names point into methods, which is freed only after the rule has been added.
    int rc = PM_split_names(fields[4].c_str(), "methods", &methods);
    if (rc != PM_OK)
        return rc;
    std::vector<const char *> names;
    for (int i = 0; i < methods->count; ++i)
        names.push_back(pm__name(methods, i));
    int direction = r.section == Section::inbound_rules ? PM_INBOUND : PM_OUTBOUND;
    // The fields are never null and the direction is 0 or 1, so a null pattern can only come from
    // a failed allocation.
    PMmatch_pattern_t *pattern = PM_match_pattern_init(fields[0].c_str(), fields[1].c_str(), direction,
                                                       fields[2].c_str(), fields[3].c_str());
    // Each rule goes last, keeping the file's order within its direction, which decides which rule
    // matches first.
    rc = pattern ? PM_policy_add_rule(r.policy, pattern, static_cast<int>(names.size()), names.data(),
                                      PM_RULE_LAST, nullptr)
                 : PM_OUT_OF_MEMORY;
    PM_match_pattern_free(pattern);
    PM_list_free(methods);
    return rc;
}

static int read_line(Reader &r, const char *line)
{
    float format;
    // Tried before the comment test, since the format line itself begins with "#".
    if (sscanf(line, "#!Format %f", &format) == 1) {
        r.format_seen = true;
        if (format != PM_FORMAT) {
            PM_DEBUG("PM_policy_read: PM_BAD_POLICY_SOURCE format %4.1f, expected %4.1f.", format, PM_FORMAT);
            return PM_BAD_POLICY_SOURCE;
        }
        return PM_OK;
    }
    // Only a "#" in the first column marks a comment; after blanks it is read as data.
    if (line[0] == '#')
        return PM_OK;
    line = skip_blanks(line);
    if (!*line)
        return PM_OK;
    if (*line == '[')
        return enter_section(r, line);
    switch (r.section) {
    case Section::none:
    case Section::other:
        return PM_OK;
    case Section::configuration:
        return configuration_line(r, line);
    case Section::inbound_rules:
    case Section::outbound_rules:
        return rule_line(r, line);
    default:
        return group_line(r, line);
    }
}

enum class LineRead { line, end, too_long, nul };

// The file's bytes, read one at a time.
struct Text {
    const std::vector<unsigned char> &bytes;
    size_t at = 0;
    // Bytes come back as 0 to 255, so a 0xFF byte is never taken for EOF.
    int next() { return at < bytes.size() ? bytes[at++] : EOF; }
};

// Reads one line without its line end, "\n" or "\r\n"; a last line may
// have none. A line longer than PM_LINE_MAX, or holding a NUL byte, is not
// read in pieces but refused.
static LineRead next_line(Text &text, std::string &line)
{
    // Example with PM_LINE_MAX 500: 500 bytes and "\r\n" push 501, the CR is dropped, and the line
    // is read; 501 bytes and "\n" are too long at the final test; a 502nd byte is refused in the
    // loop.
    line.clear();
    int c;
    while ((c = text.next()) != EOF && c != '\n') {
        if (c == '\0')
            return LineRead::nul;
        // One byte more than a line may hold: room for the CR of a CR LF.
        if (line.size() > PM_LINE_MAX)
            return LineRead::too_long;
        line.push_back(static_cast<char>(c));
    }
    // EOF after bytes still gives a line, so a last line without a line end is read; a lone "\n"
    // gives an empty line.
    if (c == EOF && line.empty())
        return LineRead::end;
    if (c == '\n' && !line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() > PM_LINE_MAX ? LineRead::too_long : LineRead::line;
}

static int read_file(Reader &r, Text &text)
{
    std::string line;
    for (;;) {
        LineRead got = next_line(text, line);
        if (got == LineRead::end)
            break;
        if (got != LineRead::line) {
            PM_DEBUG("PM_policy_read: PM_BAD_POLICY_SOURCE line %s (%s).",
                     got == LineRead::nul ? "with a NUL byte" : "too long", r.path);
            return PM_BAD_POLICY_SOURCE;
        }
        int rc = read_line(r, line.c_str());
        if (rc != PM_OK)
            return rc;
    }
    // A file that ends inside the service mappings section still has its mappings entered.
    int rc = leave_section(r);
    if (rc != PM_OK)
        return rc;
    if (!r.format_seen) {
        PM_DEBUG("PM_policy_read: missing \"#!Format...\" line.");
        return PM_BAD_POLICY_SOURCE;
    }
    // The file's names are converted only once every line has been read and the format line
    // checked.
    return PM_policy_DN_conversion(r.policy);
}

int PM_policy_read(_PMpolicy_t *policy, const char *path)
{
    if (!policy || !path)
        return PM_ILLEGAL_PARAMETER;
    std::vector<unsigned char> bytes;
    std::string why;
    // The whole file, up to PM_FILE_MAX bytes, is read into memory before any line is parsed.
    if (hvfile_read_regular(path, PM_FILE_MAX, 0, bytes, &why) != 0) {
        PM_DEBUG("PM_policy_read: PM_FILE_OPEN_FAIL (%s): %s.", path, why.c_str());
        return PM_FILE_OPEN_FAIL;
    }
    // Rules and groups are added to what the policy already holds; nothing here empties it first.
    Reader r{policy, path};
    Text text{bytes};
    int rc = read_file(r, text);
    if (rc == PM_OK)
        PM_DEBUG("PM_policy_read (%s): finished successfully.", path);
    return rc;
}
