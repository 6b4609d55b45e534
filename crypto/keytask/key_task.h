// One queued key task: the servant that the worker pool (or a scheduled
// call on the loop) runs over a task data record.
#pragma once

#include "crypto/keytask/keytask.h"
#include "runtime/worker/RTApc.h"

class KeyTask : public RTApcServant {
public:
    // Takes one reference on the task data.
    KeyTask(TaskData *task, KeyTaskCompletion completion, void *opaque);
    KeyTask(const KeyTask &other);
    ~KeyTask() override;

    // Runs the operation and leaves its result in the task data.
    void task_handler() override;
    // Sets the code for a failed wait and calls the completion; 1, so that
    // the pool deletes the task.
    int result_handler(TmWaitResult result, RTApc *apc) override;
    bool operator==(const RTApcServant &other) const override;
    unsigned int hash() override;
    RTApcServant *clone() override;
    RTApcServant &operator=(RTApcServant &other) override;

    TaskData *task_data() const { return task_; }

private:
    TaskData *task_;
    KeyTaskCompletion completion_;
    void *opaque_;
};
