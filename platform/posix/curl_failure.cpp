/*
 * Turns an ended libcurl transfer into a DownloadFailure. The HTTP and proxy status are looked at
 * first, then the CURLcode; only a refused certificate or a failed connect needs a second query,
 * for OpenSSL's verdict or the system's errno. These details are read from the easy handle, so it
 * must still hold the ended transfer, neither reused nor cleaned up.
 */
#include "platform/posix/curl_failure.h"

#include <cerrno>

namespace tessaly {
namespace {

using Kind = DownloadFailure::Kind;

// OpenSSL's verdicts on a certificate chain (X509_V_ERR_*), as libcurl
// reports them for a certificate it refused.
constexpr long kCertNotYetValid = 9;
constexpr long kCertHasExpired = 10;
constexpr long kHostnameMismatch = 62;
constexpr long kIpAddressMismatch = 64;

Kind certificateKind(CURL* easy) {
    long verdict = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verdict);
    switch (verdict) {
        // libcurl checks the name itself, after OpenSSL found the chain good.
        case 0:
        case kHostnameMismatch:
        case kIpAddressMismatch:
            return Kind::WrongName;
        case kCertNotYetValid:
        case kCertHasExpired:
            return Kind::Expired;
        default:
            return Kind::Untrusted;
    }
}

// CURLE_COULDNT_CONNECT alone doesn't say why, so the errno of the failed connect decides:
// ENETUNREACH, or 0 when libcurl recorded none, gives Unreachable.
Kind connectKind(CURL* easy) {
    long error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
    switch (error) {
        case ECONNREFUSED:
            return Kind::Refused;
        case ETIMEDOUT:
            return Kind::Timeout;
        default:
            return Kind::Unreachable;
    }
}

Kind kindOf(CURL* easy, CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return Kind::UnknownHost;
        case CURLE_COULDNT_CONNECT:
            return connectKind(easy);
        case CURLE_OPERATION_TIMEDOUT:
            return Kind::Timeout;
        case CURLE_PEER_FAILED_VERIFICATION:
            return certificateKind(easy);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return Kind::TlsHandshake;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return Kind::Dropped;
        case CURLE_FILESIZE_EXCEEDED:
            return Kind::TooLarge;
        default:
            return Kind::Other;
    }
}

}  // namespace

DownloadFailure curlFailure(CURL* easy, CURLcode code, const std::string& url,
                            const std::string& errorText) {
    DownloadFailure failure{.url = url};
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    long proxyStatus = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
    failure.status = static_cast<int>(status);
    // This comes before the look at `code`: for https, a proxy refusing the CONNECT makes the
    // transfer itself fail, and the 407 shows only in `proxyStatus`.
    if (status == 407 || proxyStatus == 407) {
        failure.kind = Kind::ProxyLogin;
    } else if (code == CURLE_OK) {
        // With CURLE_OK, 200 gives Dropped (the body fell short) and 404 gives HttpStatus.
        failure.kind = status >= 200 && status <= 299 ? Kind::Dropped : Kind::HttpStatus;
    } else {
        failure.kind = kindOf(easy, code);
    }
    // The other kinds leave `detail` unset. CURLE_OK never leads here, so the fallback text always
    // describes a real error.
    if (failure.kind == Kind::TlsHandshake || failure.kind == Kind::Other) {
        failure.detail = errorText.empty() ? curl_easy_strerror(code) : errorText;
    }
    return failure;
}

}  // namespace tessaly
