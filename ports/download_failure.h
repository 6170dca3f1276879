#pragma once

#include <string>

namespace tessaly {

// Why a download failed, as far as the downloader can tell: what the log
// line of the failure names besides the box's text.
struct DownloadFailure {
    enum class Kind {
        None,          // the last download succeeded, or nothing was fetched yet
        Refused,       // nothing accepts connections at the address
        Unreachable,   // no route to the server, no network
        NoConnection,  // refused or unreachable, the system does not say which
        UnknownHost,   // the name does not resolve
        Untrusted,     // the certificate's issuer is trusted by nobody here
        Expired,       // the certificate is out of its validity
        WrongName,     // the certificate is for another name
        TlsHandshake,  // no TLS connection came about
        ProxyLogin,    // the proxy wants a login
        Timeout,       // no answer, or one too slow, in time
        Dropped,       // the connection ended before the answer was complete
        HttpStatus,    // an answer other than 2xx (`status`)
        TooLarge,      // the body passed its bound
        NotWritten,    // the body could not be stored here
        Other,         // something else (`detail`)
    };
    Kind kind = Kind::None;
    std::string url{};
    int status = 0;        // the HTTP status of an answer, 0 without one
    std::string detail{};  // the system's own words, where it has them
};

}  // namespace tessaly
