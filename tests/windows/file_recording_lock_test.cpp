// The recording lock on Windows: one holder at a time, free again on release.

#include <gtest/gtest.h>

#include "platform/windows/win_recording_lock.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

TEST(WinRecordingLock, OneHolderAtATime) {
    const test::Sandbox sandbox;
    WinRecordingLock first(sandbox / ".Morv.lock");
    WinRecordingLock second(sandbox / ".Morv.lock");
    ASSERT_TRUE(first.acquire());
    EXPECT_TRUE(first.acquire()) << "a holder may ask again";
    EXPECT_FALSE(second.acquire());
    first.release();
    EXPECT_TRUE(second.acquire());
    EXPECT_FALSE(first.acquire());
}

TEST(WinRecordingLock, AnUnmakeableLockFileDoesNotStopTheRecording) {
    const test::Sandbox sandbox;
    WinRecordingLock lock(sandbox / "fehlt" / ".Morv.lock");
    EXPECT_TRUE(lock.acquire());
}

}  // namespace
}  // namespace tessaly
