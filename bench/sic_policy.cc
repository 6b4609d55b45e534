// The SIC policy's query against the number of rules it walks before the
// one that matches, with plain peer names and with distinguished names
// (each compared as a parsed name), and the reading of a policy file of
// that many rules.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "sic/policy/pm_file.h"
#include "sic/policy/pm_policy.h"
#include "sic/policy/pm_query.h"
#include "sic/policy/pm_rules.h"
#include "tests/support/temp_dir.h"

namespace {

// For i = 3 this gives the quoted string "cn=gw3,o=acme,c=us" when dn is set, else gw3.
std::string peer_name(int i, bool dn)
{
    return dn ? "\"cn=gw" + std::to_string(i) + ",o=acme,c=us\"" : "gw" + std::to_string(i);
}

// A policy whose rule i lets peer i in for lea on 18184.
_PMpolicy_t *policy_of(int n, bool dn)
{
    _PMpolicy_t *policy = PM_policy_create("bench");
    // Both the plain and the distinguished own name are listed, so the own name used by either
    // query mode is among them.
    PM_policy_set_local_names(policy, "local_sic_name, \"cn=fw,o=acme,c=us\"");
    const char *methods[] = {"sslca", "fwn1"};
    for (int i = 0; i < n; ++i) {
        PMmatch_pattern_t *pattern =
            PM_match_pattern_init("ME", peer_name(i, dn).c_str(), PM_INBOUND, "18184", "lea");
        // Every rule gets the same two methods, so a query that reaches any rule yields a count of
        // 2.
        PM_policy_add_rule(policy, pattern, 2, methods, PM_RULE_LAST, nullptr);
        PM_match_pattern_free(pattern);
    }
    return policy;
}

void query_last(benchmark::State &state, bool dn)
{
    int n = static_cast<int>(state.range(0));
    _PMpolicy_t *policy = policy_of(n, dn);
    // The peer is rule n-1's, so the query walks all n rules first. In the name mode the attribute
    // types are upper case: for n = 10 the peer is CN=gw9,O=acme,C=us against the rule's cn=gw9,
    // which a plain string compare would not match.
    std::string peer = dn ? "CN=gw" + std::to_string(n - 1) + ",O=acme,C=us" : "gw" + std::to_string(n - 1);
    const char *own = dn ? "cn=fw,o=acme,c=us" : "local_sic_name";
    if (dn)
        PM_apply_default_dn(policy, own);
    PMsession_t *session = PM_session_init(own, peer.c_str(), PM_INBOUND, 18184, "lea");
    for (auto _ : state) {
        int count = 0;
        PMmethod_t **methods = nullptr;
        // A count other than 2 means some other rule, or none, answered.
        if (PM_policy_query(policy, session, &count, &methods) != PM_OK || count != 2)
            state.SkipWithError("the query did not find the last rule");
        // The method array is freed inside the timed loop, so its release counts in each query's
        // time.
        PM_method_array_free(count, methods);
    }
    // Items are rules walked: n per query.
    state.SetItemsProcessed(state.iterations() * n);
    PM_session_free(session);
    PM_policy_destroy(policy);
}

void BM_PolicyQueryPlainNames(benchmark::State &state)
{
    query_last(state, false);
}

void BM_PolicyQueryDnNames(benchmark::State &state)
{
    query_last(state, true);
}

void BM_PolicyRead(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    const TempDir dir;
    const std::string path = dir.file("policy.C");
    FILE *file = fopen(path.c_str(), "w");
    fprintf(file, "#!Format 2.0\n[Inbound rules]\n");
    for (int i = 0; i < n; ++i)
        fprintf(file, "ME ; %s ; 18184 ; lea ; sslca, fwn1\n", peer_name(i, i % 2 == 0).c_str());
    fclose(file);
    // The file is written once, before timing, so only creating, reading and destroying the policy
    // is measured.
    for (auto _ : state) {
        _PMpolicy_t *policy = PM_policy_create("bench");
        if (PM_policy_read(policy, path.c_str()) != PM_OK)
            state.SkipWithError("the policy file was not read");
        PM_policy_destroy(policy);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_PolicyQueryPlainNames)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_PolicyQueryDnNames)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_PolicyRead)->Arg(10)->Arg(100);

BENCHMARK_MAIN();
