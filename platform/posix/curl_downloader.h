#pragma once

#include "platform/shared/fetch_queue.h"

namespace tessaly {

// libcurl's multi interface: its pool keeps connections alive and reuses
// them, and fetch-ahead requests run side by side. Only http and https are
// fetched, for the first URL and for every redirect. The download policy's
// bounds turn a stalled or trickling server into "not available".
class CurlDownloader final : public FetchQueue {
public:
    using Options = DownloaderOptions;

    CurlDownloader();
    explicit CurlDownloader(const Options& options);
};

}  // namespace tessaly
