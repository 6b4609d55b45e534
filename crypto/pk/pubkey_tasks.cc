// The handle's asynchronous signing, decryption and derivation, and the
// making of a new DH key: each starts a key task and answers its callback
// from the task's completion on the event loop's thread.
#include <openssl/crypto.h>

#include <cstring>
#include <new>

#include "crypto/keytask/internal/keytask_int.h"
#include "crypto/keytask/keytask.h"
#include "crypto/pk/fwPubKey.h"
#include "crypto/pk/internal/pk_callback.h"
#include "crypto/pk/internal/pk_debug.h"

// Queues a task made by a starter; the record and the task data go when it
// cannot be queued.
static int queue(const char *me, TaskData *task, const char *created, fwPubKeyCB cb, void *opaque)
{
    PK_DEBUG("%s: Created %s Task with ID = %d", me, created, task->task_id);
    auto *record = new (std::nothrow) pk__callback_record{opaque, cb};
    int rc = record ? KeyTask_QueueRequest(task, fwPubKeyCallCB, record, -1) : TASK_GENERAL_ERROR;
    if (rc < 0) {
        if (task->TaskType() == TASK_TYPE_RSA_DECRYPT)
            PK_DEBUG("%s: QueueRequest returned error for ID: %d rc: %d", me, task->task_id, rc);
        delete record;
        TaskData_Free(task);
    }
    return rc;
}

int fwPubKey::SignA(fwPKop_type mode, fw_md_type md, const unsigned char *in, int inLen, fwPubKeyCB cb,
                    void *opaque, fwd_env *)
{
    static const char me[] = "fwPubKey::SignA";
    if (!cb) {
        PK_DEBUG("%s: No callback given", me);
        return FW_PK_FAILED;
    }
    auto *task = new (std::nothrow) RSASignKeyTaskData(this, mode, md, in, inLen);
    if (!task) {
        PK_DEBUG("%s: Failed to create RSASignKeyTaskData.", me);
        return FW_PK_FAILED;
    }
    return queue(me, task, "RSA sign", cb, opaque);
}

int fwPubKey::DecryptA(fwPKop_type mode, const unsigned char *in, int inLen, unsigned char *out, int outLen,
                       fwPubKeyCB cb, void *opaque, fwd_env *)
{
    static const char me[] = "fwPubKey::DecryptA";
    if (!cb) {
        PK_DEBUG("%s: No callback given", me);
        return FW_PK_FAILED;
    }
    auto *task = new (std::nothrow) RSADecryptKeyTaskData(this, mode, in, inLen, out, outLen);
    if (!task) {
        PK_DEBUG("%s: Failed to create RSADecryptKeyTaskData.", me);
        return FW_PK_FAILED;
    }
    return queue(me, task, "RSA Decrypt", cb, opaque);
}

int fwPubKey::DeriveA(fwPKop_type mode, const unsigned char *peer, int peerLen, fwPubKeyCB cb, void *opaque,
                      fwd_env *)
{
    static const char me[] = "fwPubKey::DeriveA";
    if (!cb) {
        PK_DEBUG("%s: No callback given", me);
        return FW_PK_FAILED;
    }
    if (peerLen < 0) {
        PK_DEBUG("%s: Illegal key len (%d).", me, peerLen);
        return FW_PK_FAILED;
    }
    auto *task = new (std::nothrow) DHDeriveKeyTaskData(this, mode, peer, peerLen);
    if (!task) {
        PK_DEBUG("%s: Failed to create DHDeriveKeyTaskData.", me);
        return FW_PK_FAILED;
    }
    return queue(me, task, "DH derive", cb, opaque);
}

int fwPubKey_NewDH(const char *group, int priv_bits, fwPubKeyCB cb, void *opaque, fwd_env *)
{
    static const char me[] = "fwPubKey_NewDH";
    if (!cb) {
        PK_DEBUG("%s: No callback given", me);
        return FW_PK_FAILED;
    }
    auto *task = new (std::nothrow) DHNewKeyTaskData(group, priv_bits);
    if (!task) {
        PK_DEBUG("%s: Failed to create DHNewKeyTaskData.", me);
        return FW_PK_FAILED;
    }
    return queue(me, task, "new DH", cb, opaque);
}

// After the callback (or without one) the results go: a new key to the
// callback, which owns it from then on, or released when nobody took it;
// a signature or shared secret wiped and freed; a plaintext nobody heard of
// wiped in the caller's buffer.
template <typename Task> static void release_buffer(Task *task)
{
    keytask__release_secret(task->out, task->out_len);
    task->out = nullptr;
    task->out_len = 0;
}

static void release_results(TaskData *task, bool handed_over)
{
    switch (task->TaskType()) {
    case TASK_TYPE_DH_NEW_KEY: {
        auto *t = static_cast<DHNewKeyTaskData *>(task);
        if (handed_over)
            t->new_key.release(); // the callback holds the key now
        else
            t->new_key.reset();
        break;
    }
    case TASK_TYPE_DH_DERIVE:
        release_buffer(static_cast<DHDeriveKeyTaskData *>(task));
        break;
    case TASK_TYPE_RSA_SIGN:
        release_buffer(static_cast<RSASignKeyTaskData *>(task));
        break;
    case TASK_TYPE_RSA_DECRYPT: {
        auto *t = static_cast<RSADecryptKeyTaskData *>(task);
        if (!handed_over && t->out && t->out_len > 0)
            OPENSSL_cleanse(t->out, static_cast<size_t>(t->out_len));
        break;
    }
    default:
        break;
    }
}

void fwPubKeyCallCB(TaskData *task, void *arg, void *result, int result_len)
{
    static const char me[] = "fwPubKeyCallCB";
    PK_DEBUG("%s: Entering with task ID = %d.", me, task ? task->task_id : -1);
    auto *record = static_cast<pk__callback_record *>(arg);
    bool handed_over = record && record->cb;
    if (handed_over) {
        const char *text = task && task->err_msg ? task->err_msg : "None";
        // The callback gets a copy of its own, so that nothing it does to
        // the text reaches the task.
        size_t len = strlen(text) + 1;
        char *copy = new (std::nothrow) char[len];
        if (copy)
            memcpy(copy, text, len);
        record->cb(record->opaque, task ? task->rc : TASK_GENERAL_ERROR, result, result_len, copy);
        delete[] copy;
    } else {
        PK_DEBUG("%s: Error: Missing CBInfo or CB", me);
    }
    delete record;
    if (task)
        release_results(task, handed_over);
    TaskData_Free(task);
}
