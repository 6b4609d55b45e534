// nexal_init with each of its tags, with bad tags, and the environment's
// configuration overrides, id counter and destruction.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "base/container/hash.h"
#include "runtime/loop/events.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_info.h"
#include "session/env/nexal_loop.h"
#include "session/seam/sic_seam.h"
#include "session/session_test_support.h"
#include "support/text_file.h"

namespace {

// env starts null, and each test assigns it. TearDown destroys whatever env holds, and tests such
// as UnknownTagsAreRefused leave it null, so destroy is called with null there too.
class Init : public SessionTest {
protected:
    void TearDown() override
    {
        nexal_env_destroy(env);
        SessionTest::TearDown();
    }

    // The process's own identity of the environment.
    NexalSicId *own_id() const
    {
        // sic_ids is keyed by the context id cast to a pointer; the default context id finds the
        // identity that nexal_init created for the process.
        return static_cast<NexalSicId *>(
            hash_lookup(env->sic_ids, reinterpret_cast<void *>(static_cast<intptr_t>(env->default_ctx_id))));
    }

    _NexalEnv *env = nullptr;
};

TEST_F(Init, EndTagAloneGivesAWorkingEnvironment)
{
    // The tags form a list of tag and value pairs that a 0 tag ends, so a lone 0 asks for every
    // default.
    env = nexal_init(0);
    ASSERT_NE(env, nullptr);
    EXPECT_NE(env->t_env, nullptr);
    EXPECT_EQ(env->external_t_env, 0);
    EXPECT_EQ(nexal_env_get_t_env(env), env->t_env);
    // dir is the fixture's directory; the environment takes it as its own.
    EXPECT_EQ(std::string(env->dir), dir.path());
    EXPECT_EQ(nexal_get_conf(env, "anything", nullptr), nullptr);
    ASSERT_NE(own_id(), nullptr);
    EXPECT_EQ(own_id()->sic_name, nullptr);
    EXPECT_NE(own_id()->handle, nullptr);
    // The process identity uses the first context id, so the counter already points one past it.
    EXPECT_EQ(env->next_ctx_id, env->default_ctx_id + 1);
    EXPECT_TRUE(logged("Env Configuration:\n"));
    EXPECT_TRUE(logged("nexal_init: multithread safety is not initialized"));

    struct stat st;
    ASSERT_EQ(stat(dir.file("nxl_prng").c_str(), &st), 0) << "the random generator's state file";
    // Only the owner may read and write the generator's state file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Init, UnknownTagsAreRefused)
{
    // None of these values is a known tag; a valid pair comes before each one, so the list is read
    // up to the bad tag.
    for (int tag : {12, 16, 100, -1, -9, -11}) {
        SCOPED_TRACE(tag);
        // Old lines are cleared, so logged() can only match the line this tag produced.
        clear_lines();
        nexal_errno = 0;
        EXPECT_EQ(nexal_init(NEXAL_SIC_NAME, "CN=a", tag, 0), nullptr);
        EXPECT_EQ(nexal_errno, NEXAL_ERR_BAD_ATTR);
        EXPECT_TRUE(logged("BAD attr (" + std::to_string(tag) + ") in nexal_init"));
    }
}

TEST_F(Init, SicNameCertificateAndBuffer)
{
    const char cert[] = "not really a certificate";
    // When a tag repeats, its first occurrence is used: "CN=first" is kept, and the later one is
    // logged and ignored.
    env =
        nexal_init(NEXAL_SIC_NAME, "CN=first", NEXAL_SIC_NAME, "CN=second", NEXAL_SSLCA_FILE, "cert.p12", 0);
    ASSERT_NE(env, nullptr);
    EXPECT_STREQ(own_id()->sic_name, "CN=first");
    EXPECT_STREQ(own_id()->cert_file, "cert.p12");
    EXPECT_TRUE(logged("nexal_init: NEXAL_SIC_NAME appears more than once - ignored"));
    nexal_env_destroy(env);

    // NEXAL_SSLCA_BUFFER takes two values, a pointer and an int length; the repeat with null and 0
    // is ignored.
    env = nexal_init(NEXAL_SIC_NAME, "CN=a", NEXAL_SSLCA_BUFFER, cert, int(sizeof cert), NEXAL_SSLCA_BUFFER,
                     nullptr, 0, 0);
    ASSERT_NE(env, nullptr);
    // The identity keeps the caller's pointer itself, so the buffer must stay alive as long as the
    // environment does.
    EXPECT_EQ(own_id()->cert_buf, reinterpret_cast<const unsigned char *>(cert));
    EXPECT_EQ(own_id()->cert_len, int(sizeof cert));
    EXPECT_TRUE(logged("nexal_init: NEXAL_SSLCA_BUFFER appears more than once - ignored"));
}

TEST_F(Init, EmptyTextsCountAsGivenButMeanNoValue)
{
    // What the daemon passes when neither option was set.
    env = nexal_init(NEXAL_SIC_NAME, "", NEXAL_SSLCA_FILE, "", NEXAL_SIC_NAME, "CN=late", 0);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(own_id()->sic_name, nullptr);
    EXPECT_EQ(own_id()->cert_file, nullptr);
    EXPECT_TRUE(logged("nexal_init: NEXAL_SIC_NAME appears more than once - ignored"));
}

TEST_F(Init, CredentialsTheIdentityRefuses)
{
    struct Case {
        int tag1;
        const char *value1;
        int tag2;
        const char *value2;
        const char *line;
    };
    // Each case is a credential alone or a pair that the identity refuses; each refusal gives
    // NEXAL_ERR_SIC_INIT and is logged by nexal_init as well.
    const Case cases[] = {
        {NEXAL_SSLCA_FILE, "c.p12", 0, nullptr,
         "certificate must be used with either SIC name or SIC password."},
        {NEXAL_SIC_PWD, "secret", 0, nullptr, "SIC password must be used with either certificate file"},
        {NEXAL_SIC_PWD, "secret", NEXAL_SIC_NAME, "CN=a", "cannot use both SIC name and SIC password"},
        {NEXAL_SIC_PWD, "secret", NEXAL_SSLCA_FILE, "c.p12", "nexal_get_sic_name: failed to read cert file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        clear_lines();
        // When a case has only one pair, its tag2 of 0 ends the list after that pair.
        EXPECT_EQ(nexal_init(c.tag1, c.value1, c.tag2, c.value2, 0), nullptr);
        EXPECT_EQ(nexal_errno, NEXAL_ERR_SIC_INIT);
        EXPECT_TRUE(logged(c.line));
        EXPECT_TRUE(logged("nexal_init: nexal_init_sic_id_internal failed"));
    }
    int key_holder_stand_in;
    fwKeyHolder *key_holder = reinterpret_cast<fwKeyHolder *>(&key_holder_stand_in);
    // A key holder cannot be combined with a SIC name, and the log names the conflicting
    // parameters.
    EXPECT_EQ(nexal_init(NEXAL_SIC_KEYHOLDER, key_holder, NEXAL_SIC_NAME, "CN=a", 0), nullptr);
    EXPECT_TRUE(logged("key holder cannot be used with the following SIC parameters:SIC name, "));
    // A SIC name of 256 characters is refused.
    EXPECT_EQ(nexal_init(NEXAL_SIC_NAME, std::string(256, 'n').c_str(), 0), nullptr);
    EXPECT_TRUE(logged("nexal_init_sic_id_internal: SIC name exceeds 256 characters"));
}

TEST_F(Init, CopiedPathsAndSeed)
{
    // Only the first three bytes of the 24 are set; the rest are zero.
    const unsigned char seed[24] = {1, 2, 3};
    const unsigned char other[24] = {9};
    // The identity reads the policy file and keeps its local files in the
    // shared directory: both must be there.
    std::ofstream(dir.path() + "/policy.C") << "#!Format 2.0\n";
    const std::string shared = dir.path();
    // The first policy file and the first seed are kept, and their repeats are logged; the second
    // shared path is null and so does not count as given.
    env = nexal_init(NEXAL_SIC_POLICY_FILE, "policy.C", NEXAL_SIC_POLICY_FILE, "other.C",
                     NEXAL_SHARED_LOCAL_PATH, shared.c_str(), NEXAL_SHARED_LOCAL_PATH, nullptr,
                     NEXAL_SIC_PRNG_SEED, seed, int(sizeof seed), NEXAL_SIC_PRNG_SEED, other,
                     int(sizeof other), 0);
    ASSERT_NE(env, nullptr);
    EXPECT_STREQ(env->sic_policy_file, "policy.C");
    // Naming a policy file that exists turns the policy flag on.
    EXPECT_EQ(env->sic_policy, 1);
    EXPECT_EQ(env->shared_local_path, shared);
    ASSERT_EQ(env->prng_seed_len, int(sizeof seed));
    // Both sides are built with an explicit length of 24, so the zero bytes inside the seed are
    // compared as well.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(env->prng_seed), sizeof seed),
              std::string(reinterpret_cast<const char *>(seed), sizeof seed));
    EXPECT_TRUE(logged("nexal_init: NEXAL_SIC_POLICY_FILE appears more than once - ignored"));
    EXPECT_TRUE(logged("nexal_init: NEXAL_SIC_PRNG_SEED appears more than once - ignored"));
    EXPECT_FALSE(logged("NEXAL_SHARED_LOCAL_PATH appears more than once")) << "a null path is not given";

    // A null seed is refused even when it comes with a non-zero length.
    EXPECT_EQ(nexal_init(NEXAL_SIC_PRNG_SEED, nullptr, 8, 0), nullptr);
    EXPECT_TRUE(logged("nexal_init: NULL prng seed"));
}

TEST_F(Init, ArgumentsAndStoreOverrideTheTags)
{
    // The shared directory of the arguments must exist: the identity keeps
    // its local files there.
    const std::string shared = dir.path();
    // Three "-v" groups set the SIC name, multithreading and the shared path; with "prog", the ten
    // entries give argc 10.
    const char *args[] = {"prog", "-v", "nexal_sic_name",          "CN=from_argv", "-v", "nexal_mt",
                          "true", "-v", "nexal_shared_local_path", shared.c_str()};
    int argc = 10;
    // NEXAL_ARGV takes two values, &argc and argv. Values from the groups win over the tags,
    // wherever the tags stand in the list.
    env = nexal_init(NEXAL_SIC_NAME, "CN=from_tag", NEXAL_ARGV, &argc, const_cast<char **>(args),
                     NEXAL_SHARED_LOCAL_PATH, "/from/tag", 0);
    ASSERT_NE(env, nullptr);
    // All three groups are consumed, so only "prog" is left.
    EXPECT_EQ(argc, 1);
    EXPECT_STREQ(own_id()->sic_name, "CN=from_argv");
    EXPECT_EQ(env->shared_local_path, shared);
    EXPECT_EQ(env->mt, 1);
    EXPECT_TRUE(logged("nexal_init: multithread safety is initialized"));
}

TEST_F(Init, MultithreadSetUpIsShared)
{
    env = nexal_init(NEXAL_MT, 0);
    ASSERT_NE(env, nullptr);
    // A second environment that asks for multithreading also gets it, and the setup is made only
    // once.
    _NexalEnv *second = nexal_init(NEXAL_MT, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(env->mt, 1);
    EXPECT_EQ(second->mt, 1);
    // After init has set it up, a further nexal_mt_conf call on the same environment returns 0.
    EXPECT_EQ(nexal_mt_conf(second, 1), 0) << "taken once per environment";
    nexal_env_destroy(second);
    // With no environment left, nexal_mt_conf(nullptr, 0) still returns 0.
    EXPECT_EQ(nexal_mt_conf(nullptr, 0), 0);
}

// Counts calls through the int that the argument points to; it is used as a loop callback and as a
// scheduled call.
void count_call(void *calls)
{
    ++*static_cast<int *>(calls);
}

// The handle encodes the context id it was asked for, so context 7 gives 0x107 and the test can
// tell which id reached the callback.
int external_sic_env(int ctx_id, SicHandle **handle)
{
    *handle = reinterpret_cast<SicHandle *>(static_cast<intptr_t>(0x100 + ctx_id));
    return 0;
}

TEST_F(Init, ExternalEnvironments)
{
    fwd_env *own_loop = fwd_env_init();
    // The environment runs on the caller's loop and gets SIC handles from the callback instead of
    // creating an identity of its own.
    env = nexal_init(NEXAL_EVENT_ENV, own_loop, NEXAL_SIC_ENV, external_sic_env, 0);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->t_env, own_loop);
    EXPECT_EQ(env->external_t_env, 1);
    EXPECT_EQ(env->sic_ids, nullptr) << "no identity of its own";
    SicHandle *handle = nullptr;
    ASSERT_EQ(nexal_env_get_sic_handle_by_context_id(env, 7, &handle), 0);
    EXPECT_EQ(handle, reinterpret_cast<SicHandle *>(0x107));
    nexal_env_destroy(env);
    env = nullptr;
    // The caller's loop outlives the environment.
    int calls = 0;
    // A call scheduled after the environment is gone still runs once on the loop, which shows that
    // destroying the environment did not tear the loop down.
    T_event_sched_e(own_loop, 0, count_call, &calls);
    T_event_mainloop_e(own_loop);
    EXPECT_EQ(calls, 1);
    fwd_env_destroy(own_loop);

    // A multi-sic application may not pass NEXAL_SIC_ENV.
    EXPECT_EQ(nexal_init(NEXAL_SIC_ENV, external_sic_env, NEXAL_MULTI_SIC, 1, 0), nullptr);
    EXPECT_TRUE(logged("nexal_init: a multi-sic application must not supply a sic env."));

    // A caller's loop without a SIC environment: the identity needs one.
    own_loop = fwd_env_init();
    // A caller's loop given without NEXAL_SIC_ENV is refused.
    EXPECT_EQ(nexal_init(NEXAL_EVENT_ENV, own_loop, 0), nullptr);
    EXPECT_TRUE(logged("external sic_env must be supplied if external t_env is used"));
    fwd_env_destroy(own_loop);
}

TEST_F(Init, DebugFileTakesTheLines)
{
    std::string path = dir.file("debug.txt");
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    // With NEXAL_DEBUG_FILE, the debug lines go to fp with the "[NexalDebug]" prefix.
    env = nexal_init(NEXAL_DEBUG_FILE, fp, 0);
    ASSERT_NE(env, nullptr);
    // The debug file is reset and the fixture's capture is restored before fp is closed, so no
    // line goes to a closed stream.
    nexal_set_debug_file(nullptr);
    capture_lines();
    fclose(fp);
    EXPECT_NE(read_text_file(path).find("[NexalDebug]Env Configuration:"), std::string::npos);
}

TEST_F(Init, DebugLevelFromTheEnvironment)
{
    dodebugprt = 0;
    setenv("NEXAL_DEBUG_LEVEL", "0", 1);
    // -1 makes the level come from NEXAL_DEBUG_LEVEL; "0" leaves printing off and "2" turns it on.
    EXPECT_EQ(nexal_set_debug_level(-1), 0);
    EXPECT_EQ(dodebugprt, 0);
    setenv("NEXAL_DEBUG_LEVEL", "2", 1);
    nexal_set_debug_level(-1);
    EXPECT_EQ(dodebugprt, 1);
    EXPECT_TRUE(herror__gate());
    // The level opens the gate; the topic "ALL" passes the rarest lines only.
    EXPECT_TRUE(tdAllPrintable(TD_INFO, TD_FREQ_RARE));
    EXPECT_FALSE(tdAllPrintable(TD_INFO, 1));
    // The variable is removed so that later tests start without it.
    unsetenv("NEXAL_DEBUG_LEVEL");
}

TEST_F(Init, MainLoopRunsTheScheduledCallsAndReturns)
{
    env = nexal_init(0);
    ASSERT_NE(env, nullptr);
    int kept = 0, dropped = 0;
    // One call waits 10 ms and one is due at once; the one due at once is removed before the loop
    // runs.
    ASSERT_EQ(nexal_schedule(env, 10, count_call, &kept), 0);
    ASSERT_EQ(nexal_schedule(env, 0, count_call, &dropped), 0);
    // Only the entry whose callback and argument both match is removed, so the kept call still
    // runs.
    nexal_deschedule(env, count_call, &dropped);
    // The loop returns 0 once it has run the kept call.
    EXPECT_EQ(nexal_mainloop(env), 0);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);

    EXPECT_EQ(nexal_mainloop(nullptr), -1);
    EXPECT_EQ(nexal_schedule(nullptr, 0, count_call, &kept), -1);
    EXPECT_EQ(nexal_deschedule(nullptr, count_call, &kept), -1);
    for (const char *name : {"nexal_mainloop", "nexal_schedule", "nexal_deschedule"})
        EXPECT_TRUE(logged(std::string(name) + ": NULL env")) << name;
}

TEST_F(Init, IdsNeverZero)
{
    env = nexal_init(0);
    ASSERT_NE(env, nullptr);
    uint32_t first = nexal_get_new_id(env);
    EXPECT_EQ(nexal_get_new_id(env), first + 1);
    // From 0xFFFFFFFE the next id is 0xFFFFFFFF; the one after that wraps past 0 to 1, so 0 is
    // never handed out.
    env->id_counter = 0xFFFFFFFEu;
    EXPECT_EQ(nexal_get_new_id(env), 0xFFFFFFFFu);
    EXPECT_EQ(nexal_get_new_id(env), 1u);
}

} // namespace
