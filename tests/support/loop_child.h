// Runs a test body in a child process. The wait back end of the event loop
// is a process-wide choice fixed on first use, so cases that depend on it,
// or that must not fix it for the cases after them, run in a child.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "runtime/loop/events.h"

// `epoll`: 0 select, 1 epoll, -1 whatever the environment asks for.
inline void RunInChild(int epoll, const std::function<void()> &body) {
  constexpr int kModeFixed = 77;
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (epoll >= 0) {
      unsetenv("EPOLL_DISABLE");
      if (T_env_enable_epoll(epoll) != 1) _exit(kModeFixed);
    }
    body();
    exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kModeFixed) GTEST_SKIP() << "the wait back end is already fixed in this process";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
