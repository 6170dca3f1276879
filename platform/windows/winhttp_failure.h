#pragma once

#include <windows.h>

#include <string>

#include "ports/download_failure.h"

namespace tessaly {

// Why the request of `url` failed: WinHTTP's error `error` (GetLastError
// after the call that failed; 0 when the request failed by its answer), the
// WINHTTP_CALLBACK_STATUS_FLAG_* of a refused certificate in `secureFlags`,
// and the answer's status code `status` (0 without one).
[[nodiscard]] DownloadFailure winHttpFailure(const std::string& url, DWORD error, DWORD secureFlags,
                                             DWORD status);

}  // namespace tessaly
