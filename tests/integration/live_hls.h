#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/integration/harness.h"
#include "tests/support/sandbox.h"

namespace tessaly::test {

// A live HLS stream from servers no one on the team wrote: ffmpeg's HLS muxer
// writes a test picture and tone in real time into a folder that nginx serves
// on a free loopback port; old segments are deleted as they leave the list.
// Both end (by their pids) when the object goes.
class LiveHlsServer {
public:
    struct Options {
        int segmentSeconds = 2;
        int listSize = 5;
        // Names as the fixed-position channels use them: the sequence number
        // has nine digits and starts where it keeps them when stepped.
        std::string playlistName = "index_2692_av-p.m3u8";
        std::string segmentPattern = "segment%09d_2692_av-p.ts";
        std::int64_t startNumber = 100000001;
    };

    // Throws std::runtime_error when nginx or ffmpeg cannot be started.
    explicit LiveHlsServer(const Options& options);
    ~LiveHlsServer();
    LiveHlsServer(const LiveHlsServer&) = delete;
    LiveHlsServer& operator=(const LiveHlsServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "http://127.0.0.1:PORT/", which also serves "probe.txt".
    [[nodiscard]] std::string rootUrl() const;
    // The folder URL of the playlist and its segments ("…/live/").
    [[nodiscard]] std::string streamBase() const;
    // The playlist as last written.
    [[nodiscard]] std::string playlist() const;
    // Waits until the playlist lists at least `segments` segments.
    [[nodiscard]] bool waitForSegments(int segments, std::chrono::milliseconds timeout) const;

private:
    void startNginx();
    void startFfmpeg();

    Options options_;
    Sandbox sandbox_;
    std::filesystem::path live_;
    int port_ = 0;
    std::unique_ptr<Process> nginx_;
    std::unique_ptr<Process> ffmpeg_;
};

}  // namespace tessaly::test
