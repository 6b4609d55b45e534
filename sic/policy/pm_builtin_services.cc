// The services every policy knows from its creation. Four of them are
// named by the secure channel's methods and the LEA client; the others name
// management, logging, synchronisation and status services of the log
// server's side, so that policy files can name them. "status_poll" has two
// numbers; a look-up by name finds one of them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sic/policy/internal/pm_internal.h"

namespace {

struct BuiltinService {
    uint16_t number;
    const char *name;
};

const BuiltinService builtin_services[] = {
    {2, "mgmt_connect"},     {3, "mgmt_config_fetch"}, {4, "mgmt_config_push"}, {5, "mgmt_install"},
    {6, "mgmt_uninstall"},   {7, "mgmt_revision"},     {8, "mgmt_objects"},     {9, "mgmt_users"},
    {10, "mgmt_session"},    {11, "mgmt_lock"},        {12, "mgmt_audit"},      {13, "mgmt_backup"},
    {14, "mgmt_restore"},    {15, "mgmt_upgrade"},     {16, "mgmt_license"},    {17, "mgmt_time"},
    {18, "mgmt_keys"},       {19, "mgmt_scripts"},     {20, "mgmt_report"},     {21, "mgmt_ha"},
    {22, "log_transfer"},    {23, "log_relay"},        {24, "log_switch"},      {25, "log_index"},
    {26, "log_archive"},     {27, "log_query"},        {28, "log_stream"},      {29, "log_forward"},
    {30, "log_alert"},       {31, "log_purge"},        {32, "log_accounting"},  {33, "log_tracking"},
    {34, "log_collect"},     {35, "sync_state"},       {36, "sync_table"},      {37, "sync_member"},
    {38, "sync_cluster"},    {39, "sync_time"},        {40, "sync_keys"},       {41, "sync_certs"},
    {42, "sync_crl"},        {43, "sync_policy"},      {44, "sync_objects"},    {45, "status_poll"},
    {46, "status_push"},     {47, "status_health"},    {48, "status_counters"}, {49, "status_cpu"},
    {50, "fwn1_nexal"},      {51, "status_links"},     {52, "status_tunnels"},  {53, "status_sessions"},
    {54, "status_alerts"},   {55, "status_traps"},     {56, "ssl_nexal"},       {57, "ica_enroll"},
    {58, "ssl_clear_nexal"}, {59, "ica_push_cert"},    {60, "ica_fetch_cert"},  {61, "ica_fetch_crl"},
    {62, "ica_revoke"},      {63, "ica_renew"},        {64, "remote_exec"},     {65, "remote_file"},
    {66, "remote_shell"},    {67, "remote_upgrade"},   {68, "remote_diag"},     {69, "lea"},
    {70, "lea_filter"},      {71, "lea_tracking"},     {72, "audit_export"},    {73, "status_poll"},
};

} // namespace

int pm__enter_builtin_services(PMlist_t *services)
{
    for (const BuiltinService &builtin : builtin_services) {
        PMservice_t entry = {builtin.number, strdup(builtin.name)};
        if (!entry.name)
            return PM_OUT_OF_MEMORY;
        int rc = PM_list_append_item(services, &entry);
        if (rc != PM_OK) {
            free(entry.name);
            return rc;
        }
    }
    return PM_OK;
}

void pm__sort_services(PMlist_t *services)
{
    auto *first = static_cast<PMservice_t *>(pm__item(services, 0));
    std::sort(first, first + services->count, [](const PMservice_t &a, const PMservice_t &b) {
        int order = strcmp(a.name, b.name);
        return order != 0 ? order < 0 : a.number < b.number;
    });
}
