#pragma once

#include <string>

#include <curl/curl.h>

#include "ports/download_failure.h"

namespace tessaly {

// Why the transfer of `url` on `easy` failed: libcurl ended it with `code`
// and wrote `errorText` (its error buffer, may be empty). A transfer that
// ended with CURLE_OK failed by its answer: a status other than 2xx, or a
// body shorter than announced.
[[nodiscard]] DownloadFailure curlFailure(CURL* easy, CURLcode code, const std::string& url,
                                          const std::string& errorText);

}  // namespace tessaly
