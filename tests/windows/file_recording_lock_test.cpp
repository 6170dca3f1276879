// The recording lock on Windows: one holder at a time, free again on release,
// in a hidden file.

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/shared/file_recording_lock.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

TEST(FileRecordingLock, OneHolderAtATime) {
    const test::Sandbox sandbox;
    FileRecordingLock first(sandbox / ".Morv.lock");
    FileRecordingLock second(sandbox / ".Morv.lock");
    ASSERT_TRUE(first.acquire());
    EXPECT_TRUE(first.acquire()) << "a holder may ask again";
    EXPECT_FALSE(second.acquire());
    first.release();
    EXPECT_TRUE(second.acquire());
    EXPECT_FALSE(first.acquire());
    const DWORD attributes = GetFileAttributesW((sandbox / ".Morv.lock").c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
}

TEST(FileRecordingLock, AnUnmakeableLockFileDoesNotStopTheRecording) {
    const test::Sandbox sandbox;
    FileRecordingLock lock(sandbox / "fehlt" / ".Morv.lock");
    EXPECT_TRUE(lock.acquire());
}

}  // namespace
}  // namespace tessaly
