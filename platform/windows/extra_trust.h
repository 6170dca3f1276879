#pragma once

#include <windows.h>

#include <wincrypt.h>  // after windows.h, which it needs

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace tessaly {

// The certificates of a PEM file, trusted besides the system's store.
// WinHTTP cannot be given certificates to trust; so a server whose
// certificate it refuses only for an unknown root is asked again with that
// one check left out, and the certificate it then shows is accepted only
// when its chain, built from the system's certificates, the server's and
// these, holds one of these and is valid (signatures, dates, use; WinHTTP
// still checks the name). The servers accepted so far are asked that way at
// once.
class ExtraTrust {
public:
    explicit ExtraTrust(const std::filesystem::path& pemFile);
    ~ExtraTrust();
    ExtraTrust(const ExtraTrust&) = delete;
    ExtraTrust& operator=(const ExtraTrust&) = delete;

    // False when the file gave no certificate (missing, unreadable, no PEM).
    [[nodiscard]] bool loaded() const { return store_ != nullptr; }
    // Whether `server`, the certificate a server showed, chains to one of
    // the file's certificates and is valid for a server.
    [[nodiscard]] bool vouchesFor(PCCERT_CONTEXT server) const;

    // The servers ("host:port") whose certificates were accepted before.
    [[nodiscard]] bool accepted(const std::wstring& server) const;
    void accept(const std::wstring& server);

private:
    [[nodiscard]] bool holds(PCCERT_CONTEXT certificate) const;

    HCERTSTORE store_ = nullptr;
    mutable std::mutex mutex_;
    std::set<std::wstring> accepted_;
};

}  // namespace tessaly
