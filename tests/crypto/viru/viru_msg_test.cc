#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "crypto/viru/viru_msg.h"
#include "crypto/viru/viru_test_support.h"

// Every step rounds up to the alignment and must fit before the end; after
// the first step that does not fit, nothing moves any more.
TEST(ViruIter, StepsAlignAndStopAtTheFirstMisfit)
{
    unsigned char buf[40] = {};
    viru_buf_iter_t it;
    viru_buf_iter_init(&it, buf, sizeof buf);
    uint32_t w = 7;
    ASSERT_EQ(viru_buf_iter_put(&it, &w, 4, 8), 0);
    EXPECT_EQ(it.pos, 4u);
    const unsigned char five[5] = {1, 2, 3, 4, 5};
    viru_len_and_buf_t lb = {5, const_cast<unsigned char *>(five)};
    ASSERT_EQ(viru_put_len_and_buf_on_iter(&it, &lb), 0); // length at 8, bytes at 16
    EXPECT_EQ(it.pos, 21u);
    EXPECT_EQ(word_at(Bytes(buf, buf + 40), 8), 5u);
    EXPECT_EQ(memcmp(buf + 16, five, 5), 0);
    // An empty item takes no room, so a message never ends in padding.
    viru_len_and_buf_t empty = {0, nullptr};
    ASSERT_EQ(viru_put_len_and_buf_on_iter(&it, &empty), 0); // length at 24
    EXPECT_EQ(it.pos, 28u);
    // 8 bytes at 32 fit exactly; one more byte does not, and stays refused.
    EXPECT_EQ(viru_buf_iter_get_ptr(&it, 8, 8), buf + 32);
    EXPECT_TRUE(viru_buf_iter_is_at_end(&it));
    EXPECT_EQ(viru_buf_iter_get_ptr(&it, 1, 1), nullptr);
    EXPECT_EQ(viru_buf_iter_get_ptr(&it, 0, 1), nullptr);
    EXPECT_EQ(viru_buf_iter_put(&it, &w, 0, 8), -1);
    EXPECT_FALSE(viru_buf_iter_is_at_end(&it));

    viru_buf_iter_init(&it, buf, 0);
    EXPECT_EQ(it.err, 1);
    EXPECT_EQ(viru_buf_iter_get_ptr(&it, 0, 8), nullptr);
}

// Lengths from a response are bounded by what remains, also near the
// largest length word.
TEST(ViruIter, ReadLengthsAreBoundedByTheBuffer)
{
    struct Case {
        uint32_t len;
        uint32_t size;
        bool ok;
    };
    const Case cases[] = {
        {0, 12, true}, {4, 12, true}, {5, 12, false}, {0xffffffffu, 12, false}, {0xfffffff8u, 4096, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        unsigned char buf[4096] = {};
        memcpy(buf, &c.len, 4);
        viru_buf_iter_t it;
        viru_buf_iter_init(&it, buf, c.size);
        viru_len_and_buf_t lb = {99, nullptr};
        EXPECT_EQ(viru_get_buf_ptr_and_len_from_iter(&it, &lb), c.ok ? 0 : -1);
        if (c.ok) {
            EXPECT_EQ(lb.len, c.len);
            EXPECT_EQ(lb.buf, c.len ? buf + 8 : buf + 4);
        }
    }
}

namespace {
struct Pair {
    int fds[2] = {-1, -1};
    Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
    ~Pair()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    void send(const Bytes &b) const { ASSERT_EQ(write(fds[1], b.data(), b.size()), ssize_t(b.size())); }
};
} // namespace

TEST(ViruRecord, ReadsOneWholeMessageOrSaysWhyNot)
{
    const Bytes good = response(3, 4096, Bytes{9, 8, 7});
    Bytes tiny_total(16, 0);
    tiny_total[0] = 8;
    Bytes huge_total(16, 0);
    uint32_t big = 4097;
    memcpy(huge_total.data(), &big, 4);
    struct Case {
        const char *what;
        Bytes sent;
        bool then_close;
        uint32_t buf_len;
        int rc;
        const char *line;
    };
    const Case cases[] = {
        {"whole message", good, false, 4096, 0, nullptr},
        {"buffer below a header", good, false, 15, -1, "lower than minimum header length 16"},
        {"total beyond the buffer", huge_total, false, 4096, -1, "message size is 4097, can't fit"},
        {"total below a header", tiny_total, false, 4096, -1, "read 16, but expected to read 8"},
        {"closed inside the header", Bytes(10, 0), true, 4096, -1, "SkRead returned 0"},
        {"closed inside the output", Bytes(good.begin(), good.end() - 1), true, 4096, -1,
         "SkRead returned 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        p.send(c.sent);
        if (c.then_close) {
            close(p.fds[1]);
            p.fds[1] = -1;
        }
        DebugLines lines;
        unsigned char buf[4096];
        EXPECT_EQ(viru_get_one_record(p.fds[0], buf, c.buf_len, 0, nullptr), c.rc);
        if (c.line)
            EXPECT_TRUE(lines.has(c.line));
        else
            EXPECT_EQ(memcmp(buf, good.data(), good.size()), 0);
    }
}

namespace {
// What viru_get_one_record gave in a child process: whether it returned
// before the test's own deadline, its result, whether it said it timed
// out, and the buffer.
struct ChildRead {
    bool returned = false;
    int rc = 1;
    bool timeout_line = false;
    Bytes buf;
};

// Runs the read in a child process and waits for it only until the
// deadline: a read that never returns is killed and fails the test here,
// instead of hanging it until the test runner gives up. The child's
// descriptors are the parent's, so the parent can still write to the
// socket's other end.
ChildRead read_in_child(int fd, int timeout_ms, int deadline_ms)
{
    ChildRead out;
    int report[2];
    if (pipe(report) != 0) {
        ADD_FAILURE() << "no pipe";
        return out;
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        DebugLines lines;
        unsigned char msg[2 + 64] = {};
        const int rc = viru_get_one_record(fd, msg + 2, 64, timeout_ms, nullptr);
        msg[0] = rc == 0 ? 0 : 1;
        msg[1] = lines.has("viru_get_one_record: timeout occured") ? 1 : 0;
        _exit(write(report[1], msg, sizeof msg) == ssize_t(sizeof msg) ? 0 : 1);
    }
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        ADD_FAILURE() << "no child";
        return out;
    }
    pollfd p = {report[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    int ready = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        ready = poll(&p, 1, left.count() > 0 ? int(left.count()) : 0);
        if (ready >= 0 || errno != EINTR)
            break;
    }
    unsigned char msg[2 + 64];
    if (ready > 0 && read(report[0], msg, sizeof msg) == ssize_t(sizeof msg)) {
        out.returned = true;
        out.rc = msg[0] == 0 ? 0 : -1;
        out.timeout_line = msg[1] == 1;
        out.buf.assign(msg + 2, msg + sizeof msg);
    } else {
        kill(pid, SIGKILL);
    }
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

// Far beyond any time-out below: only a read that does not end reaches it.
const int kDeadlineMs = 5000;
} // namespace

// A non-blocking socket with nothing to read is waited for until the
// time-out; data that comes while it is waited for ends the wait.
TEST(ViruRecord, WaitsForASilentSocketOnlyUntilTheTimeOut)
{
    Pair silent;
    fcntl(silent.fds[0], F_SETFL, O_NONBLOCK);
    silent.send(Bytes(8, 0)); // half a header, then nothing
    ChildRead r = read_in_child(silent.fds[0], 50, kDeadlineMs);
    ASSERT_TRUE(r.returned) << "no result within " << kDeadlineMs << " ms of a 50 ms time-out";
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(r.timeout_line);

    Pair late;
    fcntl(late.fds[0], F_SETFL, O_NONBLOCK);
    const Bytes msg = response(1, 0, std::nullopt);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        late.send(msg);
    });
    r = read_in_child(late.fds[0], 2000, kDeadlineMs);
    writer.join();
    ASSERT_TRUE(r.returned) << "no result within " << kDeadlineMs << " ms";
    EXPECT_EQ(r.rc, 0);
    EXPECT_FALSE(r.timeout_line);
    ASSERT_GE(r.buf.size(), msg.size());
    EXPECT_EQ(Bytes(r.buf.begin(), r.buf.begin() + msg.size()), msg);
}
