/*
 * Sorts a failed request into one DownloadFailure from WinHTTP's error, the certificate flags and
 * the status code. A status of 407 decides before any error does, and the flags count only for the
 * general certificate error, ERROR_WINHTTP_SECURE_FAILURE. No state is kept between calls.
 */
#include "platform/windows/winhttp_failure.h"

#include <winhttp.h>  // after windows.h, which it needs

namespace tessaly {
namespace {

using Kind = DownloadFailure::Kind;

// Several flags can be set at once and the first match wins: a wrong name together with an unknown
// issuer gives WrongName, not Untrusted. With no flag noted (0) the result is TlsHandshake.
Kind certificateKind(DWORD flags) {
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) != 0) return Kind::WrongName;
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) != 0) return Kind::Expired;
    if ((flags &
         (WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED |
          WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT)) !=
        0) {
        return Kind::Untrusted;
    }
    return Kind::TlsHandshake;
}

Kind kindOf(DWORD error, DWORD secureFlags) {
    switch (error) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return Kind::UnknownHost;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return Kind::NoConnection;
        case ERROR_WINHTTP_TIMEOUT:
            return Kind::Timeout;
        case ERROR_WINHTTP_SECURE_FAILURE:
            return certificateKind(secureFlags);
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            return Kind::Untrusted;
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            return Kind::WrongName;
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            return Kind::Expired;
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return Kind::TlsHandshake;
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return Kind::Dropped;
        default:
            return Kind::Other;
    }
}

}  // namespace

DownloadFailure winHttpFailure(const std::string& url, DWORD error, DWORD secureFlags,
                               DWORD status) {
    DownloadFailure failure{.url = url, .status = static_cast<int>(status)};
    if (status == 407) {
        failure.kind = Kind::ProxyLogin;
    } else if (error == 0) {
        // No call failed, so the answer did: a 200 whose body came out shorter than its announced
        // length is Dropped, a 404 is HttpStatus.
        failure.kind = status >= 200 && status <= 299 ? Kind::Dropped : Kind::HttpStatus;
    } else {
        failure.kind = kindOf(error, secureFlags);
        // These two kinds leave the cause open, so the error number goes along; for the others
        // `detail` stays empty.
        if (failure.kind == Kind::Other || failure.kind == Kind::TlsHandshake) {
            failure.detail = "WinHTTP-Fehler " + std::to_string(error);
        }
    }
    return failure;
}

}  // namespace tessaly
