#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "ports/download_failure.h"

namespace tessaly {

// Fetches URLs into local files. The target is replaced only by a complete
// 2xx transfer of at most `maxBytes`; on any failure no file is left under
// that name (a pre-existing target is left alone). A body that announces or
// reaches more than `maxBytes` ends its transfer at once, so it is never
// written in full. While a body arrives it has no name, or the name
// "<target>.part-XXXXXX" beside the target where the file system has no
// unnamed files; a killed program can leave such a file behind.
class Downloader {
public:
    // What the server said of a stored body besides its bytes.
    struct Answer {
        std::string contentType;  // the Content-Type header; "" without one
    };

    virtual ~Downloader() = default;

    // Synchronous fetch of one URL; true only when this call wrote the
    // target, and then `answer`, when not null, is filled in.
    virtual bool download(const std::string& url, const std::filesystem::path& target,
                          std::uintmax_t maxBytes, Answer* answer) = 0;

    // Fetch-ahead. Requests added with `queue` may run up to `limit` at once
    // (and over at most that many connections to one server), oldest first;
    // a server that answers 429 or 503 while several run lowers the limit
    // until the next call of `setParallel`. `collect` waits for the oldest
    // request and ends it as `download` would have: its body gets the
    // target's name only now, so targets appear strictly in the order they
    // were queued; false when nothing is queued. `dropQueued` abandons every
    // queued request; none of their bodies gets a name. Once the program is
    // closing, `download` and `collect` end at once with false.
    virtual void setParallel(int limit) = 0;
    virtual void queue(const std::string& url, const std::filesystem::path& target,
                       std::uintmax_t maxBytes) = 0;
    [[nodiscard]] virtual bool collect(Answer* answer) = 0;
    virtual void dropQueued() = 0;

    // Why the last `download` or `collect` that returned false failed; Kind::None
    // after one that succeeded.
    [[nodiscard]] virtual DownloadFailure lastFailure() const { return {}; }
};

}  // namespace tessaly
