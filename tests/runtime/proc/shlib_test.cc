/*
 * Checks how short library names are completed to shared-object file names, and that both load
 * calls open libm, find cos, miss an unknown symbol and close it; unknown or null names load
 * nothing.
 */
#include <gtest/gtest.h>

#include "runtime/proc/internal/proc_launch.h"
#include "runtime/proc/shlib.h"

TEST(SharedLib, NamesAreCompletedBeforeLoading)
{
    // Names without a slash gain "lib" when missing; ".so" is appended unless it already appears,
    // as in "m.so.6".
    EXPECT_EQ(proc__shlib_name("crypto"), "libcrypto.so");
    EXPECT_EQ(proc__shlib_name("libz"), "libz.so");
    EXPECT_EQ(proc__shlib_name("/opt/x/y.so"), "/opt/x/y.so");
    EXPECT_EQ(proc__shlib_name("m.so.6"), "libm.so.6");
    EXPECT_EQ(proc__shlib_name("./plug"), "./plug.so");
}

TEST(SharedLib, LoadsLooksUpAndCloses)
{
    for (SharedLib *(*load)(const char *) : {SharedLibLoad, SharedLibLoad_local}) {
        SharedLib *lib = load("libm.so.6");
        ASSERT_NE(lib, nullptr);
        auto cosine = reinterpret_cast<double (*)(double)>(SharedLibGetProc(lib, "cos"));
        ASSERT_NE(cosine, nullptr);
        EXPECT_EQ(cosine(0.0), 1.0);
        EXPECT_EQ(SharedLibGetVar(lib, "no_such_symbol_here"), nullptr);
        EXPECT_EQ(SharedLibClose(lib), 0);
    }
    EXPECT_EQ(SharedLibLoad("no-such-library-here"), nullptr);
    EXPECT_EQ(SharedLibLoad(nullptr), nullptr);
}
