#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
        // Segments stay on disk after they left the list, so that what was
        // recorded can be compared with what was served.
        bool keepSegments = false;
        // The playlist also as "<name>.gz" beside it, gzipped anew whenever it
        // changes (for nginx's gzip_static).
        bool gzipCopy = false;
        // Further server blocks inside nginx's http block, on further free
        // loopback ports: "@PORT1@" ... stand for them ("@PORT0@" for the
        // first server's), "@PREFIX@" for the
        // folder nginx runs in (its "www" is the root of every server).
        // Each request goes to "@PREFIX@/access.log" as "PORT PROTOCOL
        // STATUS ce=CONTENT-ENCODING te=TRANSFER-ENCODING URI".
        std::string moreServers;
        int morePorts = 0;
    };

    // Throws std::runtime_error when nginx or ffmpeg cannot be started.
    explicit LiveHlsServer(const Options& options);
    ~LiveHlsServer();
    LiveHlsServer(const LiveHlsServer&) = delete;
    LiveHlsServer& operator=(const LiveHlsServer&) = delete;

    [[nodiscard]] int port() const { return ports_.front(); }
    // The further port `n` (from 1) of Options::morePorts.
    [[nodiscard]] int port(int n) const { return ports_.at(n); }
    // The folder nginx runs in; its "www/live" holds the stream.
    [[nodiscard]] const std::filesystem::path& prefix() const { return sandbox_.path(); }
    [[nodiscard]] const std::filesystem::path& liveFolder() const { return live_; }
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
    void gzipWhileChanging();

    Options options_;
    Sandbox sandbox_;
    std::filesystem::path live_;
    std::vector<int> ports_;
    std::unique_ptr<Process> nginx_;
    std::unique_ptr<Process> ffmpeg_;
    std::atomic<bool> stopping_{false};
    std::thread gzipper_;
};

}  // namespace tessaly::test
