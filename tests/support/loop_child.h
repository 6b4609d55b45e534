// Runs a test body in a child process, so that what it changes in the
// process (signal handlers, environment variables, descriptors, the wait
// back end of the event loop) stays there. The child starts from the back
// end a new process would have, whatever the cases before it fixed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "runtime/loop/events.h"
#include "runtime/loop/internal/events_backend.h"

// `epoll`: 0 select, 1 epoll, -1 whatever the environment asks for.
inline void RunInChild(int epoll, const std::function<void()> &body)
{
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        T_event__backend_reset();
        if (epoll >= 0) {
            unsetenv("EPOLL_DISABLE");
            EXPECT_EQ(T_env_enable_epoll(epoll), 1);
        }
        body();
        // _exit, not exit: the parent's static objects and exit handlers
        // (temporary directories of earlier tests among them) belong to the
        // parent, and running them here would remove what it still uses.
        fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
