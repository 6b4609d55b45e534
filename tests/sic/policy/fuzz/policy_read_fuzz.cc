// Reads arbitrary bytes as a policy file, then queries, saves and reads
// back what was taken.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sic/policy/pm_file.h"
#include "sic/policy/pm_policy.h"
#include "sic/policy/pm_query.h"
#include "sic/policy/pm_rules.h"
#include "support/process_scratch.h"

namespace {

// The scratch files of the whole run, removed when it ends.
struct Scratch {
    std::string input;
    std::string saved;
    Scratch()
    {
        // Every input reuses one fixed pair of paths, overwritten on each run.
        const std::string stem = process_scratch_dir() + "/policy_read_fuzz";
        input = stem + ".in";
        saved = stem + ".out";
    }
    ~Scratch()
    {
        remove(input.c_str());
        remove(saved.c_str());
    }
};

void ask(_PMpolicy_t *policy, int direction)
{
    PMsession_t *session = PM_session_init("local_sic_name", "cn=peer,o=acme", direction, 18184, "lea");
    int count = 0;
    PMmethod_t **methods = nullptr;
    if (PM_policy_query(policy, session, &count, &methods) == PM_OK)
        PM_method_array_free(count, methods);
    PM_session_free(session);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The scratch object is built on the first input and destroyed at process exit, which removes
    // both files.
    static const Scratch scratch;
    const std::string &input = scratch.input;
    const std::string &saved = scratch.saved;
    FILE *file = fopen(input.c_str(), "wb");
    // An input whose scratch file cannot be opened is skipped.
    if (!file)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    _PMpolicy_t *policy = PM_policy_create("fuzz");
    PM_policy_set_local_names(policy, "local_sic_name");
    int rc = PM_policy_read(policy, input.c_str());
    // Queries run even when the read failed, so a policy left half read is queried in both
    // directions.
    ask(policy, PM_INBOUND);
    ask(policy, PM_OUTBOUND);
    // Only a policy that was read and saved without error is read back. The second read's result
    // is ignored; it runs only to parse the saved form.
    if (rc == PM_OK && PM_policy_save(policy, saved.c_str()) == PM_OK) {
        _PMpolicy_t *again = PM_policy_create("again");
        PM_policy_read(again, saved.c_str());
        PM_policy_destroy(again);
    }
    PM_policy_destroy(policy);
    return 0;
}
