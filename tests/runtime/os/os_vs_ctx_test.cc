#include "runtime/os/os_vs_ctx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/os/internal/os_root.h"
#include "support/temp_dir.h"

namespace {

TEST(VsCtx, ChangeBaseDirAccordingToCtx)
{
    struct Case {
        const char *base;
        int size;
        uint32_t ctx;
        int rc;
        const char *out;
    } cases[] = {
        {"/opt/hv/CTX/CTX00003", 64, 0, 0, "/opt/hv"},
        {"/opt/hv/CTX/CTX00003", 64, 12, 0, "/opt/hv/CTX/CTX00012"},
        {"/opt/hv", 64, 5, 0, "/opt/hv/CTX/CTX00005"},
        {"/opt/hv", 64, 0, 0, "/opt/hv"},
        {"/opt/hv/CTX/CTX00003/conf", 64, 7, 0, "/opt/hv/CTX/CTX00007"},
        {"/opt/hv", 64, 123456, 0, "/opt/hv/CTX/CTX123456"},
        {"CTX/CTX00003", 64, 1, -1, nullptr},
        {"/opt/hv", 7, 0, -1, nullptr},  // the base does not fit
        {"/opt/hv", 8, 0, 0, "/opt/hv"}, // just fits
        {"/opt/hv", 20, 5, -1, nullptr}, // the context part does not fit
        {"/opt/hv", 21, 5, 0, "/opt/hv/CTX/CTX00005"},
        {"/opt/hv", -1, 0, -1, nullptr},
    };
    for (const Case &c : cases) {
        char out[64] = "untouched";
        int rc = change_base_dir_according_to_ctx(out, c.size, c.base, c.ctx);
        EXPECT_EQ(rc, c.rc) << c.base << " size " << c.size << " ctx " << c.ctx;
        if (c.out != nullptr) {
            EXPECT_STREQ(out, c.out) << c.base;
        }
    }
    char out[16];
    EXPECT_EQ(change_base_dir_according_to_ctx(nullptr, 16, "/x", 0), -1);
    EXPECT_EQ(change_base_dir_according_to_ctx(out, 16, nullptr, 0), -1);
}

// Runs the start-up context step with the given directories.
void start_with(const char *fwdir, const char *hvdir)
{
    setenv("FWDIR", fwdir, 1);
    setenv("HVDIR", hvdir, 1);
    _init_vs_env();
    exit(hv_get_current_ctx_id() == 0 ? 0 : 3);
}

TEST(VsCtx, StartUpContextFromTheDirectories)
{
    struct Case {
        const char *fwdir;
        const char *hvdir;
        int status;
        const char *line;
    } cases[] = {
        {"/opt/fw", "/opt/hv", 0, ""},
        {"/opt/fw/CTX/CTX00003", "/opt/hv/CTX/CTX00004", 1,
         "_init_vs_env: mismatch between fwdir ctxid \\(3\\) and hvdir ctxid \\(4\\)"},
        {"/opt/fw/CTX/CTX00003", "/opt/hv", 1,
         "_init_vs_env: mismatch between FWDIR \\(/opt/fw/CTX/CTX00003\\) and HVDIR"},
        {"/opt/fw/CTX/CTXab", "/opt/hv/CTX/CTX00001", 1,
         "_init_vs_env: bad FWDIR \\(/opt/fw/CTX/CTXab\\) format."},
        {"/opt/fw/CTX/CTX00001", "/opt/hv/CTX/CTX", 1,
         "_init_vs_env: bad HVDIR \\(/opt/hv/CTX/CTX\\) format."},
        {"/opt/fw/CTX/CTX00000", "/opt/hv/CTX/CTX00000", 1,
         "_init_vs_env: ctxid \\(0\\) is HV_GLOBAL_CTX_ID!"},
        // Context 3 agrees, but this kernel has no context routing to move into.
        {"/opt/fw/CTX/CTX00003", "/opt/hv/CTX/CTX00003", 1, "_init_vs_env: failed to move set context 3"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(start_with(c.fwdir, c.hvdir), testing::ExitedWithCode(c.status), c.line) << c.fwdir;
    }
}

TEST(VsCtx, StartUpHookRunsBeforeMain)
{
    // The child is a fresh run of this program: the hook stops it before its
    // main function ever runs the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("FWDIR", "/opt/fw/CTX/CTX00003", 1);
    setenv("HVDIR", "/opt/hv/CTX/CTX00004", 1);
    EXPECT_EXIT(exit(0), testing::ExitedWithCode(1),
                "mismatch between fwdir ctxid \\(3\\) and hvdir ctxid \\(4\\)");
    unsetenv("FWDIR");
    unsetenv("HVDIR");
}

TEST(VsCtx, SetVsEnvKeepsTheContextOnFailure)
{
    EXPECT_EQ(hv_set_vs_env(hv_get_current_ctx_id()), 0);
    EXPECT_EXIT(
        {
            setenv("FWDIR", "/opt/fw", 1);
            setenv("HVDIR", "/opt/hv", 1);
            int rc = hv_set_vs_env(5);
            exit(rc == -1 && hv_get_current_ctx_id() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            unsetenv("HVDIR");
            exit(hv_set_vs_env(5) == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Decides routing support over a proc directory of its own, with or
// without the vrf file, and gives the answer. It runs in a fresh run of this
// program, where support is not decided yet, and leaves no directory behind.
int vrf_support_with(bool vrf_file)
{
    TempDir proc;
    mkdir((proc.path() + "/self").c_str(), 0700);
    if (vrf_file)
        proc.write("self/vrf", "");
    hv__set_proc_root(proc.path().c_str());
    return hv_os_vrf_support();
}

TEST(VsCtx, RoutingSupportFollowsTheVrfFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(vrf_support_with(false)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exit(vrf_support_with(true)), testing::ExitedWithCode(1), "");
}

} // namespace
