// Writing a policy as a policy file.
#include <cstdio>
#include <cstring>

#include "cert/dn/dn_flat.h"
#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_file.h"
#include "sic/policy/pm_rules.h"

// A name as a member of a line: a DN, or a name that reading would split,
// goes in double quotes.
static void write_name(FILE *file, const char *name)
{
    // Reading splits members on blanks, tabs and commas, so "web server" is written as " \"web
    // server\""; plain names get only the leading space.
    if (fwDN_IsLegalDN(name) || strpbrk(name, " \t,"))
        fprintf(file, " \"%s\"", name);
    else
        fprintf(file, " %s", name);
}

static void write_names(FILE *file, const PMlist_t *names)
{
    // Members come out as " a, b", the separator a reading of the line skips.
    for (int i = 0; i < names->count; ++i) {
        if (i > 0)
            fputc(',', file);
        write_name(file, pm__name(names, i));
    }
}

static void write_groups(FILE *file, const char *section, const PMlist_t *groups)
{
    fprintf(file, "[%s]\n", section);
    for (int i = 0; i < groups->count; ++i) {
        const PMlist_t *group = pm__group(groups, i);
        // The local names are the running identity's, not the file's.
        if (strcmp(group->title, "ME") == 0)
            continue;
        // Written as "title \t: members", which the reader's split_key turns back into the group's
        // title and members.
        fprintf(file, "%s \t:", group->title);
        write_names(file, group);
        fputc('\n', file);
    }
    fputc('\n', file);
}

static void write_rules(FILE *file, const char *section, const PMlist_t *rules)
{
    fprintf(file, "[%s]\n", section);
    for (int i = 0; i < rules->count; ++i) {
        const PMrule_t *rule = pm__rule(rules, i);
        // The five fields go in the order the reader expects: source, destination, ports,
        // services, methods.
        write_names(file, rule->apply);
        fputs(" \t;", file);
        write_names(file, rule->peer);
        fputs(" \t;", file);
        write_names(file, rule->ports);
        fputs(" \t;", file);
        write_names(file, rule->services);
        fputs(" \t;", file);
        write_names(file, rule->methods);
        fputc('\n', file);
    }
    fputc('\n', file);
}

int PM_policy_save(_PMpolicy_t *policy, const char *path)
{
    if (!policy || !path)
        return PM_ILLEGAL_PARAMETER;
    FILE *file = fopen(path, "w");
    if (!file) {
        PM_DEBUG("PM_policy_read: PM_FILE_OPEN_FAIL (%s).", path);
        return PM_FILE_OPEN_FAIL;
    }
    // "%f" writes "2.000000", which the reader scans back to exactly 2.0.
    fprintf(file, "# Halvorn policy file\n#!Format %f\n\n", 2.0);
    fprintf(file, "[Configuration]\nname:\t%s\nversion:\t%ld\noldest_supported_version:\t%ld\n\n",
            policy->name, policy->version, policy->oldest_version);
    write_groups(file, "Host groups", policy->host_groups);
    write_groups(file, "Port groups", policy->port_groups);
    write_groups(file, "Service mappings", policy->service_mappings);
    write_groups(file, "Service groups", policy->service_groups);
    write_groups(file, "Method groups", policy->method_groups);
    // Groups are written without the lock; only the two rule lists are read under the shared lock.
    if (!pm__lock_shared(policy, "PM_policy_save")) {
        fclose(file);
        return PM_LOCK_FAIL;
    }
    // Each rule's direction comes from its section header, so writing outbound before inbound
    // changes nothing on reading.
    write_rules(file, "Outbound rules", policy->out_rules);
    write_rules(file, "Inbound rules", policy->in_rules);
    pm__unlock_shared(policy);
    // Write errors are caught by the flush, the stream's error flag and the close, and all give
    // PM_FILE_OPEN_FAIL.
    bool written = fflush(file) == 0 && !ferror(file);
    if (fclose(file) != 0 || !written) {
        PM_DEBUG("PM_policy_save: cannot write (%s).", path);
        return PM_FILE_OPEN_FAIL;
    }
    PM_DEBUG("PM_policy_save (%s): finished successfully.", path);
    return PM_OK;
}
