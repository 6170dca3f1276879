#pragma once

#include "common/ini_file.h"
#include "grabber/recording_engine.h"
#include "ports/recording_folder.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly::test {

// Fake ports for a recording into a sandbox folder, with its "Stat.ini" there.
struct FakeRecordingPorts {
    [[nodiscard]] RecordingPorts ports() {
        return {net, processes, pump, box, log, ini, folder, lock, clock};
    }

    Sandbox sb;
    FakeDownloader net;
    FakeShell shell;
    FakeClock clock;
    FakeMessageLog log;
    FakeRecordingLock lock;
    RecordingFolder folder{sb.path(), shell};
    FakeProcessList processes;
    FakeEventPump pump;
    FakeMessageBox box;
    IniFile ini{sb / "Stat.ini"};
};

}  // namespace tessaly::test
