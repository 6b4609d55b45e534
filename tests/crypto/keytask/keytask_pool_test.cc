// The worker pool behind the key tasks: its thread count from the
// registry, the environment and the processors; many tasks at once, each
// answered once on the loop's thread; keys that only the main thread may
// use stay there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "crypto/pk/internal/pk_test_seam.h"
#include "crypto/rsa/rsa_test_support.h"
#include "keytask_test_support.h"
#include "runtime/os/internal/os_root.h"
#include "runtime/worker/RTApc.h"
#include "support/scratch_registry.h"

namespace {

const char kKey[] = "SOFTWARE\\Halvorn\\Encryption";

// A scratch registry, KEYTASK_MT and a processor table of the test's own.
class ThreadConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(registry_.start(), 0);
        const char *mt = getenv("KEYTASK_MT");
        saved_mt_ = mt ? std::optional<std::string>(mt) : std::nullopt;
        unsetenv("KEYTASK_MT");
        hv__set_proc_root(proc_.path().c_str());
    }
    void TearDown() override
    {
        keytask__teardown();
        // Starting the pool switched on the key objects' shared lock; with
        // the workers joined it goes again, as the key object tests expect.
        fwPKobj__drop_mutex();
        hv__set_proc_root(nullptr);
        if (saved_mt_)
            setenv("KEYTASK_MT", saved_mt_->c_str(), 1);
        else
            unsetenv("KEYTASK_MT");
        registry_.stop();
    }

    void set_registry(uint32_t value)
    {
        ASSERT_EQ(ScratchRegistry::set_value(kKey, "NumberOfThreads", HVXREG_DWORD, &value, sizeof value), 0);
    }
    void set_processors(int count)
    {
        std::string info;
        for (int i = 0; i < count; ++i)
            info += "processor\t: " + std::to_string(i) + "\nmodel\t: x\n\n";
        proc_.write("cpuinfo", info);
    }

    ScratchRegistry registry_;
    TempDir proc_;
    std::optional<std::string> saved_mt_;
};

TEST_F(ThreadConfig, ThreadCount)
{
    const struct {
        std::optional<int32_t> registry;
        const char *env; // null: unset
        int processors;  // 0: the count cannot be read
        int threads;
    } cases[] = {
        {0, "3", 8, 0},                // the registry wins, and zero means none
        {5, "3", 1, 5},                //
        {-2, nullptr, 8, 0},           //
        {std::nullopt, "3", 8, 3},     // then the environment
        {std::nullopt, "3", 1, 3},     //
        {std::nullopt, "0", 8, 0},     //
        {std::nullopt, "", 4, 3},      // an empty value is no value
        {std::nullopt, nullptr, 1, 0}, // then the processors, less one
        {std::nullopt, nullptr, 0, 0}, //
        {std::nullopt, nullptr, 2, 1}, //
        {std::nullopt, nullptr, 8, 7}, //
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "registry " << (c.registry ? std::to_string(*c.registry) : "none")
                                        << " env " << (c.env ? c.env : "unset") << " cpus " << c.processors);
        registry_entry *key = nullptr;
        ASSERT_EQ(HvxRegCreateKey(HvxRegGlobalEntry_HKEY_LOCAL_MACHINE(), kKey, &key), 0);
        HvxRegDeleteValue(key, "NumberOfThreads");
        HvxRegCloseKey(key);
        if (c.registry)
            set_registry(static_cast<uint32_t>(*c.registry));
        if (c.env)
            setenv("KEYTASK_MT", c.env, 1);
        else
            unsetenv("KEYTASK_MT");
        if (c.processors > 0)
            set_processors(c.processors);
        else
            unlink(proc_.file("cpuinfo").c_str());
        EXPECT_EQ(keytask__num_of_threads(), c.threads);
    }
}

TEST_F(ThreadConfig, NoThreadsNoPool)
{
    setenv("KEYTASK_MT", "0", 1);
    fwd_env *env = fwd_env_init();
    KeyTaskMngmnt_init(env);
    EXPECT_EQ(keytask__apc(), nullptr);
    KeyTaskMngmnt_reconf();
    EXPECT_EQ(keytask__apc(), nullptr);
    fwd_env_destroy(env);
}

class KeyTaskPool : public ThreadConfig {
protected:
    void SetUp() override
    {
        ThreadConfig::SetUp();
        setenv("KEYTASK_MT", "3", 1);
        env_ = fwd_env_init();
        KeyTaskMngmnt_init(env_);
        ASSERT_NE(keytask__apc(), nullptr);
    }
    void TearDown() override
    {
        keytask__teardown();
        // Starting the pool switched on the key objects' shared lock; with
        // the workers joined it goes again, as the key object tests expect.
        fwPKobj__drop_mutex();
        fwd_env_destroy(env_);
        ThreadConfig::TearDown();
    }
    fwd_env *env_ = nullptr;
};

TEST_F(KeyTaskPool, ManyTasksEachAnsweredOnceOnTheLoopThread)
{
    EXPECT_EQ(keytask__apc()->GetNumThreads(), 3);
    KeyPtr key = tool_key_object(1024);
    constexpr int kTasks = 40;
    std::vector<KeytaskHeard> heard(kTasks);
    std::vector<Bytes> digests;
    for (int i = 0; i < kTasks; ++i) {
        digests.push_back(counting(static_cast<unsigned char>(i), 20));
        ASSERT_EQ(key->SignA(FW_PKOP_DIGEST, FW_MD_SHA1, digests[i].data(), 20, record_callback, &heard[i],
                             nullptr),
                  1);
    }
    auto all_heard = [&] {
        for (const KeytaskHeard &h : heard)
            if (h.calls == 0)
                return false;
        return true;
    };
    ASSERT_TRUE(turn_until(env_, all_heard));
    for (int i = 0; i < 5; ++i)
        turn_loop_briefly(env_);
    for (int i = 0; i < kTasks; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].calls, 1);
        EXPECT_EQ(heard[i].rc, 0);
        EXPECT_EQ(heard[i].thread, std::this_thread::get_id());
        ASSERT_EQ(heard[i].result.size(), 128u);
        EXPECT_EQ(key->Verify(FW_PKOP_DIGEST, FW_MD_SHA1, digests[i].data(), 20, heard[i].result.data(), 128),
                  0);
    }

    // Fewer threads on reconfiguration, but never none.
    setenv("KEYTASK_MT", "0", 1);
    KeyTaskMngmnt_reconf();
    EXPECT_EQ(keytask__apc()->GetNumThreads(), 1);
}

// Only the software key kinds go to the workers; any other kind signs in
// the main thread even with a pool.
TEST_F(KeyTaskPool, OnlySoftwareKeysLeaveTheMainThread)
{
    auto *software_imp = new ThreadNotingKey("hvSRSA_imp");
    auto *other_imp = new ThreadNotingKey("hvECDSA");
    fwPubKey *software = new fwPubKey(software_imp);
    fwPubKey *other = new fwPubKey(other_imp);
    Bytes digest = counting(0x01, 20);
    KeytaskHeard on_pool, on_main;
    ASSERT_EQ(
        software->SignA(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, record_callback, &on_pool, nullptr),
        1);
    ASSERT_EQ(other->SignA(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, record_callback, &on_main, nullptr),
              1);
    ASSERT_TRUE(turn_until(env_, [&] { return on_pool.calls > 0; }));
    ASSERT_TRUE(turn_until(nullptr, [&] { return on_main.calls > 0; }));
    EXPECT_EQ(on_pool.rc, 0);
    EXPECT_EQ(on_main.rc, 0);
    EXPECT_EQ(on_pool.thread, std::this_thread::get_id());
    EXPECT_EQ(on_main.thread, std::this_thread::get_id());
    ASSERT_EQ(software_imp->threads().size(), 1u);
    EXPECT_NE(*software_imp->threads().begin(), std::this_thread::get_id());
    ASSERT_EQ(other_imp->threads().size(), 1u);
    EXPECT_EQ(*other_imp->threads().begin(), std::this_thread::get_id());
    fwFreePubKey(software);
    fwFreePubKey(other);
}

} // namespace
