/*
 * Tests the shared-memory layer and the file-mapping layer under it, with a fresh temporary
 * directory per test set as the hv temp dir. Named regions are backed by files called
 * HVX_shmem_<name> in that directory, sized in multiples of 1024 bytes, with permission bits and
 * mapping protection set by the mode. The handle that created a region owns it and alone removes
 * its file. A symlink in place of the backing file is refused. The mapping tests cover private and
 * shared mappings, a fixed address, remapping and the page granularity query.
 */
#include "runtime/mem/shmem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runtime/os/os_hvdir.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

off_t file_size(const std::string &path)
{
    struct stat st;
    // Returns -1 when stat fails, so a missing file never matches an expected size.
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class Shmem : public testing::Test {
protected:
    // Runs before each test, so relative names resolve inside this test's directory.
    void SetUp() override { set_hv_temp_dir(dir.path().c_str()); }
    TempDir dir;
};

TEST_F(Shmem, TwoProcessesShareOneRegionAndOnlyTheOwnerRemovesIt)
{
    IpcShmHandle *h = nullptr;
    char *mem = static_cast<char *>(IpcShmAlloc(&h, "x", 4096, IPC_MODE_WRITE));
    ASSERT_NE(mem, nullptr);
    // A relative name gets the HVX_shmem_ prefix inside the temp dir.
    std::string path = dir.file("HVX_shmem_x");
    EXPECT_STREQ(h->path, path.c_str());
    EXPECT_EQ(IpcShmOwner(h), 1);
    EXPECT_EQ(file_size(path), 4096);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // Status bits: 1 the child was not the owner, 2 it saw the parent's
    // bytes, 4 the file was still there after the child let it go.
    strcpy(mem, "from parent");
    // The forked child opens the same name; it must find the region and not become its owner.
    pid_t child = fork();
    if (child == 0) {
        IpcShmHandle *c = nullptr;
        char *cm = static_cast<char *>(IpcShmAlloc(&c, "x", 4096, IPC_MODE_WRITE));
        if (cm == nullptr)
            _exit(100);
        int bits = (IpcShmOwner(c) == 0 ? 1 : 0) | (strcmp(cm, "from parent") == 0 ? 2 : 0);
        strcpy(cm, "from child");
        // The child does not own the region, so its free must leave the file in place.
        IpcShmFree(c);
        bits |= access(path.c_str(), F_OK) == 0 ? 4 : 0;
        _exit(bits);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 7 means all three status bits were set.
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // The child's write shows in the parent, so the mapping is shared.
    EXPECT_STREQ(mem, "from child");
    EXPECT_EQ(IpcShmExist(h), 1);
    IpcShmFree(h);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the owner removes the file";
}

TEST_F(Shmem, SizesModesAndNames)
{
    IpcShmHandle *h = nullptr;
    ASSERT_NE(IpcShmAlloc(&h, "grow", 3000, IPC_MODE_WRITE), nullptr);
    // 3000 rounds up to 3072 (three times 1024); 1500 gives 2048 below.
    EXPECT_EQ(file_size(dir.file("HVX_shmem_grow")), 3072);
    EXPECT_EQ(read_text_file(dir.file("HVX_shmem_grow")), std::string(3072, '\0'))
        << "the file grows by zero bytes";
    IpcShmFree(h);
    ASSERT_NE(IpcShmAlloc(&h, "grow2", 1500, IPC_MODE_WRITE), nullptr);
    EXPECT_EQ(file_size(dir.file("HVX_shmem_grow2")), 2048);
    IpcShmFree(h);

    IpcShmHandle *ro = nullptr;
    char *mem = static_cast<char *>(IpcShmAlloc(&ro, "ro", 100, IPC_MODE_READ_ONLY));
    ASSERT_NE(mem, nullptr);
    struct stat st;
    ASSERT_EQ(stat(dir.file("HVX_shmem_ro").c_str(), &st), 0);
    // Read-only mode gives 0440, against 0660 for write mode.
    EXPECT_EQ(st.st_mode & 0777, 0440u);
    EXPECT_EQ(mem[0], 0);
    // The write must fault in a death-test child.
    EXPECT_DEATH(mem[0] = 1, "") << "a read-only region is mapped read-only";
    IpcShmFree(ro);

    std::string absolute = dir.file("plain_name");
    IpcShmHandle *abs = nullptr;
    // An absolute path is used as given, without the prefix; 10 bytes rounds up to 1024.
    ASSERT_NE(IpcShmAlloc(&abs, absolute.c_str(), 10, IPC_MODE_WRITE), nullptr);
    EXPECT_STREQ(abs->path, absolute.c_str());
    EXPECT_EQ(file_size(absolute), 1024);
    IpcShmFree(abs);

    IpcShmHandle *bad = nullptr;
    // Mode 4 is rejected, and no backing file is left behind.
    EXPECT_EQ(IpcShmAlloc(&bad, "badmode", 10, 4), nullptr);
    EXPECT_NE(access(dir.file("HVX_shmem_badmode").c_str(), F_OK), 0);
}

TEST_F(Shmem, BackingFileIsNeverFollowedThroughALink)
{
    std::string target = dir.file("target");
    // A dangling link sits where the backing file would go.
    ASSERT_EQ(symlink(target.c_str(), dir.file("HVX_shmem_link").c_str()), 0);
    IpcShmHandle *h = nullptr;
    EXPECT_EQ(IpcShmAlloc(&h, "link", 100, IPC_MODE_WRITE), nullptr);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST_F(Shmem, MappingLayer)
{
    std::string path = dir.file("mapped");
    IpcMapHandle *m = nullptr;
    EXPECT_EQ(IpcMapFileEx(&m, "n", path.c_str(), 10, 4, 0, nullptr), nullptr);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "mode 4 must not touch the file";

    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(write(fd, "abcdefgh", 8), 8);
    close(fd);
    // Size 0 takes the file's length (8 bytes), and a null name gives a private mapping.
    char *p = static_cast<char *>(IpcMapFile(&m, nullptr, path.c_str(), 0, IPC_MODE_WRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m->size, 8u);
    EXPECT_EQ(m->is_private, 1);
    EXPECT_EQ(IpcMapFileCreated(m), 1);
    p[0] = 'X'; // private: the file keeps its bytes

    IpcMapHandle *second = nullptr;
    ASSERT_NE(IpcMapFile(&second, "shared", path.c_str(), 0, IPC_MODE_READ), nullptr);
    EXPECT_EQ(IpcMapFileCreated(second), 0) << "the first mapping holds the lock";
    EXPECT_EQ(static_cast<char *>(second->addr)[0], 'a');

    // A fixed address that is already mapped is refused, not replaced.
    IpcMapHandle *over = nullptr;
    // p is already mapped, so fixing the new mapping there must fail.
    EXPECT_EQ(IpcMapFileEx(&over, "n", path.c_str(), 8, IPC_MODE_READ, 0, p), nullptr);
    EXPECT_EQ(p[0], 'X');

    // Remapping shrinks the mapping to 4 bytes.
    char *again = static_cast<char *>(IpcReMapFile(second, "shared", 4, IPC_MODE_READ, 0, nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(second->size, 4u);
    // Invalid mode 9 fails and leaves the handle with no mapping.
    EXPECT_EQ(IpcReMapFile(second, "shared", 4, 9, 0, nullptr), nullptr);
    EXPECT_EQ(second->addr, nullptr);
    IpcUnMapFile(second);
    IpcUnMapFile(m);

    int page = 0;
    // Returns 1 and a positive page granularity.
    EXPECT_EQ(IpcMapGetGranularity(&page), 1);
    EXPECT_GT(page, 0);
}

} // namespace
