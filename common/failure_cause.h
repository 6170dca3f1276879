#pragma once

#include <string>

#include "ports/download_failure.h"

namespace tessaly {

// The German text of `failure` for the message log: what failed, with the
// address, and for a certificate nobody here trusts, how to trust it; ""
// when nothing failed.
[[nodiscard]] std::string failureCause(const DownloadFailure& failure);

// The detail of a refused certificate when the certificate file of the
// settings, `file`, gave nothing to trust.
[[nodiscard]] std::string unreadableCertificateFile(const std::string& file);

}  // namespace tessaly
