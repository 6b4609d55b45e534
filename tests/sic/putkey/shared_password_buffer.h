// The put-key files' one password buffer, which sic_get_password hands out
// to its callers: the library's own callers take their passwords in holders
// of their own and must leave it untouched. A test takes it emptied, runs a
// caller and checks that it is still empty.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sic/putkey/sic_setfile.h"

class SharedPasswordBuffer {
public:
    // keys must hand out a password for name: its answer is the buffer.
    SharedPasswordBuffer(SicSetFile *keys, const char *name) : buffer_(sic_get_password(keys, name))
    {
        EXPECT_NE(buffer_, nullptr) << "no password for " << name;
        // Asking a handle without a file wipes the buffer and finds nothing.
        SicSetFile *none = sicSetFile_Init("/nonexistent/put-key-file");
        EXPECT_EQ(sic_get_password(none, name), nullptr);
        sicSetFile_Free(none);
    }

    bool empty() const
    {
        return buffer_ != nullptr &&
               std::string(buffer_, SIC_PASSWORD_MAX + 1) == std::string(SIC_PASSWORD_MAX + 1, '\0');
    }

private:
    const char *buffer_;
};
