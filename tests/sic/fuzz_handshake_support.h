// What the client and server handshake fuzz targets share: a handle that
// offers "none" and "deny" to every peer, and the report the application
// must hear exactly once.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "sic/conn/sic_conn_status.h"
#include "sic/policy/pm_rules.h"
#include "sic/sic_methods_test_support.h"

struct FuzzReport {
    int calls = 0;
    int error = 0;
};

// The application's handler; opaque is its FuzzReport.
inline int fuzz_report_app(FwConn *conn, void *opaque, int)
{
    FuzzReport *r = static_cast<FuzzReport *>(opaque);
    r->calls++;
    r->error = sic_errno(conn);
    return 0;
}

// A handle with "none" and "deny", offered in that order to every peer of
// the direction.
inline SicHandle *fuzz_none_deny_handle(SicMyNameFunc own_name, int direction)
{
    SicHandle *handle = sic_init(own_name, nullptr, nullptr, nullptr, 0, nullptr);
    add_none_and_deny(handle);
    const char *methods[] = {"none", "deny"};
    PMmatch_pattern_t *pattern = PM_match_pattern_init("ANY", "ANY", direction, "ANY", "ANY");
    PM_policy_add_rule(sic_get_policy(handle), pattern, 2, methods, PM_RULE_LAST, nullptr);
    PM_match_pattern_free(pattern);
    return handle;
}

// Aborts unless the application, named by who, was told (told: before the
// loop gave up) exactly once, and a recorded SIC error is a handshake
// (101-149) or method (300-329) number.
inline void fuzz_check_report(const FuzzReport &report, bool told, const char *who)
{
    if (!told || report.calls != 1) {
        fprintf(stderr, "the %s heard %d times\n", who, report.calls);
        std::abort();
    }
    if (report.error != 0 && !(report.error >= 101 && report.error <= 149) &&
        !(report.error >= 300 && report.error <= 329)) {
        fprintf(stderr, "unexpected SIC error %d\n", report.error);
        std::abort();
    }
}
