// Key tasks without a worker pool: each starter answers 1 at once and its
// callback runs on a later turn of the event loop with the operation's
// result, which the tool accepts; lent secrets are wiped before release.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "crypto/crypto_threads_test_support.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/rsa/rsa_test_support.h"
#include "keytask_test_support.h"

namespace {

// Copies of every buffer passed to the release watch, in the order released; SetUp empties it so
// each test sees only its own releases.
std::vector<Bytes> g_released;

// Notes each buffer as it was just before it was freed.
void note_release(const unsigned char *buf, int len)
{
    // The copy is taken before the buffer is freed, so the test can check that the contents were
    // wiped.
    g_released.emplace_back(buf, buf + len);
}

class KeyTasks : public ::testing::Test {
protected:
    // Tearing down first leaves no pool from an earlier test, so each starter here runs its task
    // without workers.
    void SetUp() override
    {
        keytask__teardown();
        g_released.clear();
        keytask__set_release_watch(note_release);
    }
    // Removing the watch stops later tests from writing into g_released through a stale hook.
    void TearDown() override { keytask__set_release_watch(nullptr); }

    static bool all_zero(const Bytes &bytes)
    {
        for (unsigned char b : bytes)
            if (b != 0)
                return false;
        // An empty buffer counts as not zeroed, so a missing release or empty result cannot pass
        // as a wipe.
        return !bytes.empty();
    }

    TempDir dir;
};

// SignA only queues and returns 1, so the callback count is still 0 right after it; the extra
// brief turn checks that it fires just once.
TEST_F(KeyTasks, SignatureArrivesOnALaterTurnAndPassesTheTool)
{
    KeyPtr key = tool_key_object(2048);
    Bytes digest = counting(0x11, 32);
    KeytaskHeard heard;
    ASSERT_EQ(key->SignA(FW_PKOP_DIGEST, FW_MD_SHA256, digest.data(), 32, record_callback, &heard, nullptr),
              1);
    EXPECT_EQ(heard.calls, 0);
    ASSERT_TRUE(turn_until(nullptr, [&] { return heard.calls > 0; }));
    turn_loop_briefly(nullptr);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.rc, 0);
    EXPECT_EQ(heard.text, "None");
    EXPECT_EQ(heard.thread, std::this_thread::get_id());
    // A 2048-bit key gives 2048 / 8 = 256 signature bytes.
    ASSERT_EQ(heard.result_len, 256);

    std::string verify = "openssl pkeyutl -verify -inkey " + tool_key(2048).pem + " -in " +
                         write_file(dir, "digest", digest) + " -sigfile " +
                         write_file(dir, "sig", heard.result) + " -pkeyopt digest:sha256 >/dev/null 2>&1";
    // system returns 0 only when pkeyutl accepts the signature for this digest under the PEM key.
    EXPECT_EQ(system(verify.c_str()), 0);

    // The lent signature was wiped before it was freed.
    ASSERT_EQ(g_released.size(), 1u);
    // The only release is the 256-byte lent signature, which is all zero by then.
    EXPECT_EQ(g_released[0].size(), 256u);
    EXPECT_TRUE(all_zero(g_released[0]));
}

TEST_F(KeyTasks, DecryptsTheToolsCiphertextIntoTheCallersBuffer)
{
    KeyPtr key = tool_key_object(2048);
    Bytes plain = counting(0x61, 20);
    std::string ct_file = dir.file("ct");
    ASSERT_EQ(system(("openssl pkeyutl -encrypt -inkey " + tool_key(2048).pem + " -in " +
                      write_file(dir, "plain", plain) + " -out " + ct_file + " >/dev/null 2>&1")
                         .c_str()),
              0);
    Bytes ct = read_file(ct_file);
    // Filling with 0xee makes any write visible; a 2048-bit key needs a 256-byte output.
    Bytes out(256, 0xee);
    KeytaskHeard heard;
    ASSERT_EQ(key->DecryptA(FW_PKOP_RAW, ct.data(), static_cast<int>(ct.size()), out.data(), 256,
                            record_callback, &heard, nullptr),
              1);
    ASSERT_TRUE(turn_until(nullptr, [&] { return heard.calls > 0; }));
    EXPECT_EQ(heard.rc, 0);
    // The callback's result points into the caller's own buffer and is not a lent copy, which is
    // why nothing reaches the release watch.
    EXPECT_EQ(heard.result_ptr, out.data());
    EXPECT_EQ(heard.result, plain);
    // The plaintext stays the caller's: nothing of it is wiped or freed.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), plain);
    EXPECT_TRUE(g_released.empty());
}

// Failures reach the callback with the task's code and text; a failed
// decryption leaves nothing in the caller's buffer.
TEST_F(KeyTasks, FailuresReachTheCallback)
{
    // The key made with false fails the sign task; 128 garbage bytes match a 1024-bit modulus
    // (1024 / 8) but do not decrypt.
    KeyPtr pub = tool_key_object(1024, false);
    KeyPtr key = tool_key_object(1024);
    Bytes digest = counting(0x22, 20);
    Bytes garbage = counting(0x01, 128);
    Bytes out(128, 0xee);
    KeytaskHeard sign, decrypt;
    ASSERT_EQ(pub->SignA(FW_PKOP_DIGEST, FW_MD_SHA1, digest.data(), 20, record_callback, &sign, nullptr), 1);
    ASSERT_EQ(
        key->DecryptA(FW_PKOP_RAW, garbage.data(), 128, out.data(), 128, record_callback, &decrypt, nullptr),
        1);
    ASSERT_TRUE(turn_until(nullptr, [&] { return sign.calls > 0 && decrypt.calls > 0; }));
    EXPECT_EQ(sign.rc, TASK_SIGNING_ERROR);
    EXPECT_EQ(sign.text, "Error while signing witn RSA private key.");
    EXPECT_EQ(sign.result_ptr, nullptr);
    EXPECT_EQ(decrypt.rc, TASK_DECRYPT_ERROR);
    EXPECT_EQ(decrypt.text, "Error while decrypting witn RSA private key.");
    // The 0xee fill has been overwritten with zeros, so no partial plaintext stays in the caller's
    // buffer.
    EXPECT_TRUE(all_zero(out));
}

// Stores the task's code and the new key it hands over; the test owns any key it keeps.
void keep_key(void *opaque, int rc, void *result, int, const char *)
{
    auto *slot = static_cast<std::pair<int, fwPubKey *> *>(opaque);
    slot->first = rc;
    slot->second = static_cast<fwPubKey *>(result);
}

TEST_F(KeyTasks, NewDhKeysAgreeOnTheDerivedSecret)
{
    // Each slot starts at rc 1, so none.first != 1 shows that the failed creation has answered; a
    // and b are awaited through their key pointers.
    std::pair<int, fwPubKey *> a{1, nullptr}, b{1, nullptr}, none{1, nullptr};
    ASSERT_EQ(fwPubKey_NewDH("group14", 0, keep_key, &a, nullptr), 1);
    ASSERT_EQ(fwPubKey_NewDH("group14", 0, keep_key, &b, nullptr), 1);
    ASSERT_EQ(fwPubKey_NewDH("nosuchgroup", 0, keep_key, &none, nullptr), 1);
    ASSERT_TRUE(turn_until(nullptr, [&] { return a.second && b.second && none.first != 1; }));
    EXPECT_EQ(a.first, 0);
    EXPECT_EQ(none.first, TASK_CREATION_ERROR);
    EXPECT_EQ(none.second, nullptr);
    ASSERT_STREQ(a.second->ClassName(), "hvSDH_imp");

    Bytes b_pub(256);
    // Group14 public values fill 256 bytes, and GetDHRawPublic returns the count it wrote.
    ASSERT_EQ(static_cast<hvSDH *>(b.second)->GetDHRawPublic(b_pub.data(), 256), 256);
    Bytes a_pub(256);
    ASSERT_EQ(static_cast<hvSDH *>(a.second)->GetDHRawPublic(a_pub.data(), 256), 256);
    Bytes want(256);
    // The synchronous Derive on b from a's public value gives the secret that a's queued derive
    // must match.
    ASSERT_EQ(b.second->Derive(FW_PKOP_RAW, a_pub.data(), 256, want.data(), 256), 256);

    KeytaskHeard heard, bad;
    ASSERT_EQ(a.second->DeriveA(FW_PKOP_RAW, b_pub.data(), 256, record_callback, &heard, nullptr), 1);
    // 1 is no acceptable peer value.
    Bytes one(256, 0);
    one[255] = 1;
    ASSERT_EQ(a.second->DeriveA(FW_PKOP_RAW, one.data(), 256, record_callback, &bad, nullptr), 1);
    ASSERT_TRUE(turn_until(nullptr, [&] { return heard.calls > 0 && bad.calls > 0; }));
    EXPECT_EQ(heard.rc, 0);
    EXPECT_EQ(heard.result, want);
    EXPECT_EQ(bad.rc, TASK_DERIVING_ERROR);
    EXPECT_EQ(bad.text, "Error while deriving dh key.");
    // The shared secret was wiped before it was freed.
    ASSERT_FALSE(g_released.empty());
    EXPECT_TRUE(all_zero(g_released.back()));
    EXPECT_EQ(g_released.back().size(), 256u);

    // The keys handed over by keep_key belong to the test and are freed here.
    fwFreePubKey(a.second);
    fwFreePubKey(b.second);
}

TEST_F(KeyTasks, StartersRefuseWhatTheyCannotStart)
{
    KeyPtr key = tool_key_object(1024);
    Bytes data = counting(0x01, 20);
    unsigned char out[128];
    // With no callback, each starter returns FW_PK_FAILED at once and queues nothing.
    EXPECT_EQ(key->SignA(FW_PKOP_DIGEST, FW_MD_SHA1, data.data(), 20, nullptr, nullptr, nullptr),
              FW_PK_FAILED);
    EXPECT_EQ(key->DecryptA(FW_PKOP_RAW, data.data(), 20, out, 128, nullptr, nullptr, nullptr), FW_PK_FAILED);
    EXPECT_EQ(key->DeriveA(FW_PKOP_RAW, data.data(), 20, nullptr, nullptr, nullptr), FW_PK_FAILED);
    EXPECT_EQ(fwPubKey_NewDH("group14", 0, nullptr, nullptr, nullptr), FW_PK_FAILED);
    KeytaskHeard heard;
    // A negative input length is also refused before queuing, even with a callback.
    EXPECT_EQ(key->DeriveA(FW_PKOP_RAW, data.data(), -1, record_callback, &heard, nullptr), FW_PK_FAILED);

    // A task queued without a completion is refused and says why.
    auto *task = new RSASignKeyTaskData(key.get(), FW_PKOP_DIGEST, FW_MD_SHA1, data.data(), 20);
    // The refusal is recorded on the task as well as returned; the test still holds the task and
    // frees it.
    EXPECT_EQ(KeyTask_QueueRequest(task, nullptr, nullptr, -1), TASK_BAD_INPUT);
    EXPECT_EQ(task->rc, TASK_BAD_INPUT);
    EXPECT_STREQ(task->err_msg, "Bad input, no callback.");
    TaskData_Free(task);
    EXPECT_EQ(KeyTask_QueueRequest(nullptr, fwPubKeyCallCB, nullptr, -1), TASK_BAD_INPUT);
    // Turning the loop confirms that the refused DeriveA never calls back.
    turn_loop_briefly(nullptr);
    EXPECT_EQ(heard.calls, 0);
}

// A result that no callback takes is released by the completion: a lent
// buffer wiped, a new key freed (the leak checker sees the rest).
TEST_F(KeyTasks, CompletionWithoutCallbackReleasesTheResult)
{
    KeyPtr key = tool_key_object(1024);
    // The task is built with no input and given a fake 8-byte result filled with 0x77, so the
    // completion has something to release.
    auto *sign = new RSASignKeyTaskData(key.get(), FW_PKOP_DIGEST, FW_MD_SHA1, nullptr, 0);
    sign->out = new unsigned char[8];
    memset(sign->out, 0x77, 8);
    sign->out_len = 8;
    // Without a callback the completion wipes and releases the lent result, giving exactly one
    // all-zero release.
    fwPubKeyCallCB(sign, nullptr, sign->out, 8);
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_TRUE(all_zero(g_released[0]));

    auto *newkey = new DHNewKeyTaskData("group14", 0);
    fwPKobjPtr<fwPubKey> made(fwNewDHKey("group14", 0));
    newkey->SetKey(made.get());
    // The task's new key goes in as the result with no callback to take it, so the completion must
    // release it.
    fwPubKeyCallCB(newkey, nullptr, newkey->new_key.get(), 0);
}

TEST(KeyTaskCodes, Texts)
{
    const struct {
        int rc;
        const char *text;
    } cases[] = {
        {0, "TASK_SUCCESS"},           {1, "TASK_INSERTED_TO_QUEUE"},
        {-1000, "TASK_QUEUING_ERROR"}, {-999, "TASK_TIMEOUT"},
        {-998, "TASK_WAIT_ERROR"},     {-997, "TASK_BAD_INPUT"},
        {-996, "TASK_CREATION_ERROR"}, {-995, "TASK_DERIVING_ERROR"},
        {-994, "TASK_SIGNING_ERROR"},  {-993, "TASK_NOT_INITIALIZED"},
        {-992, "TASK_GENERAL_ERROR"},  {-991, "TASK_DECRYPT_ERROR"},
        {-990, "Unknown Error"},       {2, "Unknown Error"},
        {-1001, "Unknown Error"},
    };
    // Codes run from 1 down to -991, one text each; -990, 2 and -1001 fall outside and give
    // "Unknown Error".
    for (const auto &c : cases)
        EXPECT_STREQ(TaskRC2str(c.rc), c.text) << c.rc;
}

TEST(KeyTaskData, IdsCountUpAndReferencesKeepItAlive)
{
    auto *first = new DHNewKeyTaskData("group14", 0);
    auto *second = new DHNewKeyTaskData(nullptr, 0);
    // Ids come from a counter, so consecutive tasks differ by one; a null group stays null.
    EXPECT_EQ(second->task_id, first->task_id + 1);
    EXPECT_EQ(second->group, nullptr);
    TaskData_Save(first);
    // TaskData_Save added a reference, so this Free leaves first alive and readable; the second
    // Free destroys it.
    TaskData_Free(first);
    EXPECT_STREQ(first->group, "group14");
    first->SetErrMsg("x");
    // SetErrMsg(nullptr) clears a message already set.
    first->SetErrMsg(nullptr);
    EXPECT_EQ(first->err_msg, nullptr);
    TaskData_Free(first);
    TaskData_Free(second);
    // Save and Free accept null and do nothing.
    TaskData_Save(nullptr);
    TaskData_Free(nullptr);
}

// A task whose destruction is counted.
struct CountedTask : TaskData {
    explicit CountedTask(std::atomic<int> *destroyed) : destroyed_(destroyed) {}
    // Counts destructions so the test can check that there was exactly one.
    ~CountedTask() override { destroyed_->fetch_add(1); }
    // TaskType is overridden to return a real task type.
    int TaskType() override { return TASK_TYPE_DH_NEW_KEY; }
    std::atomic<int> *destroyed_;
};

// The starter and the workers share a task: each thread holds a reference
// of its own and takes and drops more at once, without any pool; the last
// release, on whichever thread ends last, destroys the task once.
TEST(KeyTaskData, ThreadsShareATaskAndTheLastReleaseDestroysIt)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::atomic<int> destroyed{0};
    TaskData *task = new CountedTask(&destroyed);
    // Each worker gets a reference up front; together with the one from new that makes 7, so the
    // count cannot reach zero while any thread is still running.
    for (int t = 0; t < kThreads; ++t)
        TaskData_Save(task);
    run_threads_at_once(
        kThreads,
        [&] {
            // Paired Save and Free from all threads race on the count but leave it unchanged.
            for (int round = 0; round < kRounds; ++round) {
                TaskData_Save(task);
                TaskData_Free(task);
            }
            // Each worker drops its own reference, and the second function drops the one from
            // construction, so whichever release comes last destroys the task.
            TaskData_Free(task);
        },
        [&] { TaskData_Free(task); });
    EXPECT_EQ(destroyed.load(), 1);
}

} // namespace
