// Running a key task and handing its result to the completion.
#include "crypto/keytask/key_task.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "crypto/dh/hvSDH.h"
#include "crypto/keytask/internal/keytask_debug.h"
#include "crypto/keytask/internal/keytask_int.h"

static void entering(const char *method, const TaskData *task)
{
    KT_DEBUG("<%d> %s: taskId = %d:   Entering.", keytask__thread_id(), method, task ? task->task_id : -1);
}

// The reference taken here keeps the task data alive as long as this servant; the destructor drops
// it with TaskData_Free.
KeyTask::KeyTask(TaskData *task, KeyTaskCompletion completion, void *opaque)
    : task_(task), completion_(completion), opaque_(opaque)
{
    entering("KeyTask::KeyTask", task_);
    TaskData_Save(task_);
}

// Each copy takes its own reference, so the pool may destroy the original and its clone in either
// order.
KeyTask::KeyTask(const KeyTask &other)
    : RTApcServant(other), task_(other.task_), completion_(other.completion_), opaque_(other.opaque_)
{
    entering("KeyTask::KeyTask", task_);
    TaskData_Save(task_);
}

KeyTask::~KeyTask()
{
    entering("KeyTask::~KeyTask", task_);
    TaskData_Free(task_);
}

bool KeyTask::operator==(const RTApcServant &other) const
{
    entering("KeyTask::operator==", task_);
    return task_ == static_cast<const KeyTask &>(other).task_;
}

// The address of the task data, matching operator==, which compares those same addresses.
unsigned int KeyTask::hash()
{
    entering("KeyTask::hash", task_);
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(task_));
}

RTApcServant *KeyTask::clone()
{
    entering("KeyTask::clone", task_);
    // Returns null instead of throwing when memory runs out.
    return new (std::nothrow) KeyTask(*this);
}

RTApcServant &KeyTask::operator=(RTApcServant &other)
{
    entering("KeyTask::operator=", task_);
    auto &from = static_cast<KeyTask &>(other);
    // The new record is saved before the old one is freed, and both steps are skipped for the same
    // record, so assignment never drops the last reference of the record it keeps.
    if (from.task_ != task_) {
        TaskData_Save(from.task_);
        TaskData_Free(task_);
        task_ = from.task_;
    }
    completion_ = from.completion_;
    opaque_ = from.opaque_;
    return *this;
}

// Leaves the text and code in the task data, where the completion reads them later.
static void fail(TaskData *task, const char *text, hvTaskRC rc)
{
    task->SetErrMsg(text);
    task->rc = rc;
}

static void new_dh_key(DHNewKeyTaskData *task)
{
    static const char step[] = "TaskNewDHKey";
    if (!task->group) {
        KT_DEBUG("<%d> %s: Bad input, no DH group.", keytask__thread_id(), step);
        fail(task, "Cannot complete computing new DH key. Bad input, no DH group", TASK_BAD_INPUT);
        return;
    }
    // The smart pointer holds the reference fwNewDHKey returned; SetKey takes one more, and this
    // one goes when the pointer leaves scope.
    fwPKobjPtr<fwPubKey> key(fwNewDHKey(task->group, task->priv_bits));
    if (!key) {
        KT_DEBUG("<%d> %s: Error while creating new DH key.", keytask__thread_id(), step);
        fail(task, "Error while creating new DH key.", TASK_CREATION_ERROR);
        return;
    }
    task->SetKey(key.get());
    task->rc = TASK_SUCCESS;
}

// Asks the operation for its output size, then runs it into a buffer of
// that size; the buffer becomes the task's result.
template <typename Op>
static void into_new_buffer(TaskData *task, const char *step, const char *error_text, const char *size_debug,
                            hvTaskRC error_rc, Op op, unsigned char **out, int *out_len)
{
    // A null buffer and zero capacity ask only for the size; zero or less counts as failure. If
    // the answer is 256, a 256-byte buffer is made, and the second call's length, which may be
    // below 256, becomes out_len.
    int size = op(nullptr, 0);
    if (size < 1) {
        KT_DEBUG(size_debug, keytask__thread_id(), step);
        fail(task, error_text, error_rc);
        return;
    }
    auto *buf = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (!buf) {
        KT_DEBUG("<%d> %s: Error - Cannot allocate memory.", keytask__thread_id(), step);
        fail(task, "Error - Cannot allocate memory.", TASK_GENERAL_ERROR);
        return;
    }
    int len = op(buf, size);
    if (len < 0) {
        KT_DEBUG("<%d> %s: %s", keytask__thread_id(), step, error_text);
        // The buffer may already hold part of the secret, so it is wiped and freed through
        // keytask__release_secret rather than deleted.
        keytask__release_secret(buf, size);
        fail(task, error_text, error_rc);
        return;
    }
    *out = buf;
    *out_len = len;
    // From here the task data owns the buffer, and result_handler lends it to the completion.
    task->rc = TASK_SUCCESS;
}

static void dh_derive(DHDeriveKeyTaskData *task)
{
    into_new_buffer(
        task, "TaskDHDerive", "Error while deriving dh key.",
        "<%d> %s: Error while deriving dh key, in the Derive function.", TASK_DERIVING_ERROR,
        [task](unsigned char *out, int cap) {
            return fwPubKey_Derive(task->key.get(), task->mode, task->peer, task->peer_len, out, cap);
        },
        &task->out, &task->out_len);
}

static void rsa_sign(RSASignKeyTaskData *task)
{
    into_new_buffer(
        task, "TaskRSASign", "Error while signing witn RSA private key.",
        "<%d> %s: Error while signing witn RSA private key, in the sign function.", TASK_SIGNING_ERROR,
        [task](unsigned char *out, int cap) {
            return fwPubKey_Sign(task->key.get(), task->mode, task->md, task->in, task->in_len, out, cap);
        },
        &task->out, &task->out_len);
}

static void rsa_decrypt(RSADecryptKeyTaskData *task)
{
    static const char step[] = "TaskRSADecrypt";
    // Writes straight into the caller's buffer, so nothing is allocated here and the caller's
    // capacity bounds the plaintext.
    int rc = fwPubKey_Decrypt(task->key.get(), task->mode, task->in, task->in_len, task->out, task->out_cap);
    if (rc < 0) {
        KT_DEBUG("<%d> %s: Error while decrypting witn RSA private key. #2. rc: %d", keytask__thread_id(),
                 step, rc);
        // A failed decryption may have left part of a plaintext behind.
        if (task->out)
            OPENSSL_cleanse(task->out, static_cast<size_t>(task->out_cap));
        fail(task, "Error while decrypting witn RSA private key.", TASK_DECRYPT_ERROR);
        return;
    }
    task->out_len = rc;
    task->rc = TASK_SUCCESS;
    KT_DEBUG("<%d> %s: Successfully decrypted task ID = %d", keytask__thread_id(), step, task->task_id);
}

// Runs on a pool thread or in run_on_main; it only fills in rc, the error text and the results,
// and the completion is left to result_handler.
void KeyTask::task_handler()
{
    if (!task_) {
        KT_DEBUG("<%d> %s: Bad input, no task data.", keytask__thread_id(), "KeyTask::task_handler");
        return;
    }
    entering("KeyTask::task_handler", task_);
    switch (task_->TaskType()) {
    case TASK_TYPE_DH_NEW_KEY:
        new_dh_key(static_cast<DHNewKeyTaskData *>(task_));
        break;
    case TASK_TYPE_DH_DERIVE:
        dh_derive(static_cast<DHDeriveKeyTaskData *>(task_));
        break;
    case TASK_TYPE_RSA_SIGN:
        rsa_sign(static_cast<RSASignKeyTaskData *>(task_));
        break;
    case TASK_TYPE_RSA_DECRYPT:
        rsa_decrypt(static_cast<RSADecryptKeyTaskData *>(task_));
        break;
    default: {
        char text[80];
        // Truncated by snprintf if the text ever exceeds 80 bytes.
        snprintf(text, sizeof text, "This operation (%d) is not supported by this API.", task_->TaskType());
        fail(task_, text, TASK_GENERAL_ERROR);
        break;
    }
    }
}

template <typename Task> static void result_of(Task *task, void **out, int *out_len)
{
    *out = task->out;
    *out_len = task->out_len;
}

// A wait result other than TM_WAIT_OK overwrites whatever rc task_handler set; the completion is
// called on success and failure alike.
int KeyTask::result_handler(TmWaitResult result, RTApc *)
{
    entering("KeyTask::result_handler", task_);
    if (!task_)
        return 1;
    if (result != TM_WAIT_OK) {
        char text[300];
        // The precisions cap both strings, so the text fits the 300-byte buffer.
        snprintf(text, sizeof text, "%.100s: taskId = %d, %.128s %d.", "KeyTask::result_handler",
                 task_->task_id, "Failed to process the task. status =", static_cast<int>(result));
        fail(task_, text, result == TM_WAIT_TIMEOUT ? TASK_TIMEOUT : TASK_WAIT_ERROR);
    }
    KT_DEBUG("<%d> %s: taskId = %d, Task operation rc = %s", keytask__thread_id(), "KeyTask::result_handler",
             task_->task_id, TaskRC2str(task_->rc));
    void *out = nullptr;
    int out_len = 0;
    switch (task_->TaskType()) {
    case TASK_TYPE_DH_NEW_KEY:
        // The key's raw pointer goes out with length 0; no reference is taken or dropped here.
        out = static_cast<DHNewKeyTaskData *>(task_)->new_key.get();
        break;
    case TASK_TYPE_DH_DERIVE:
        result_of(static_cast<DHDeriveKeyTaskData *>(task_), &out, &out_len);
        break;
    case TASK_TYPE_RSA_SIGN:
        result_of(static_cast<RSASignKeyTaskData *>(task_), &out, &out_len);
        break;
    case TASK_TYPE_RSA_DECRYPT:
        result_of(static_cast<RSADecryptKeyTaskData *>(task_), &out, &out_len);
        break;
    default:
        break;
    }
    // After a failed operation the result is whatever the record holds: null with length 0 unless
    // a buffer was already set.
    completion_(task_, opaque_, out, out_len);
    return 1;
}
