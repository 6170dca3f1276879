#pragma once

#include "platform/shared/fetch_queue.h"

namespace tessaly {

// WinHTTP with one session for all downloads, so connections are reused
// (keep-alive), never more to one server than requests may run at once; each
// request runs on a thread of its own. Only http and https are fetched; only
// a 2xx answer whose body arrived complete replaces the target. The download
// policy's bounds turn a stalled or trickling server into "not available".
class WinHttpDownloader final : public FetchQueue {
public:
    using Options = DownloaderOptions;

    WinHttpDownloader();
    explicit WinHttpDownloader(const Options& options);
};

}  // namespace tessaly
