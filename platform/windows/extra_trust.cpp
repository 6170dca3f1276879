/*
 * Lets the certificates of a PEM file vouch for servers besides those the system trusts. The
 * constructor decodes the file into a certificate store in memory, and vouchesFor builds a
 * server's chain and asks whether one of its certificates is in that store and the chain otherwise
 * passes the TLS checks. Apart from this, a set of server names guarded by a mutex records which
 * servers were accepted; vouchesFor neither reads nor fills it.
 */
#include "platform/windows/extra_trust.h"

#include <winhttp.h>  // SECURITY_FLAG_IGNORE_UNKNOWN_CA

#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace tessaly {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// A file that cannot be opened gives an empty text, and so no certificates.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The DER bytes of one PEM block ("-----BEGIN ... END CERTIFICATE-----").
std::vector<BYTE> derOf(std::string_view block) {
    // The first call only measures; the second decodes and sets `size` to the bytes written. A
    // block that cannot be decoded gives an empty vector, which the constructor skips.
    DWORD size = 0;
    const auto length = static_cast<DWORD>(block.size());
    if (!CryptStringToBinaryA(block.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr)) {
        return {};
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.data(), length, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                              nullptr, nullptr)) {
        return {};
    }
    der.resize(size);
    return der;
}

}  // namespace

ExtraTrust::ExtraTrust(const std::filesystem::path& pemFile) {
    const std::string text = readAll(pemFile);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (store == nullptr) return;
    int added = 0;
    // The search resumes just past the BEGIN marker, not past the END, so a second BEGIN ahead of
    // the same END is also tried on its own.
    for (std::size_t begin = text.find(kBegin); begin != std::string::npos;
         begin = text.find(kBegin, begin + kBegin.size())) {
        const std::size_t end = text.find(kEnd, begin);
        if (end == std::string::npos) break;
        const std::vector<BYTE> der =
            derOf(std::string_view(text).substr(begin, end + kEnd.size() - begin));
        // A certificate listed twice is stored once but counted twice, which does no harm as
        // `added` is only compared with zero.
        if (!der.empty() && CertAddEncodedCertificateToStore(
                                store, kEncoding, der.data(), static_cast<DWORD>(der.size()),
                                CERT_STORE_ADD_USE_EXISTING, nullptr)) {
            ++added;
        }
    }
    // With no usable certificate `store_` is not set, and vouchesFor answers false at once.
    if (added == 0) {
        CertCloseStore(store, 0);
        return;
    }
    store_ = store;
}

ExtraTrust::~ExtraTrust() {
    if (store_ != nullptr) CertCloseStore(store_, 0);
}

// Needs an open `store_`, which vouchesFor checks first. A match comes back as a context of its
// own that must be freed.
bool ExtraTrust::holds(PCCERT_CONTEXT certificate) const {
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store_, kEncoding, 0, CERT_FIND_EXISTING, certificate, nullptr);
    if (found == nullptr) return false;
    CertFreeCertificateContext(found);
    return true;
}

bool ExtraTrust::vouchesFor(PCCERT_CONTEXT server) const {
    if (store_ == nullptr || server == nullptr) return false;
    // The intermediates the server sent, and the file's certificates.
    HCERTSTORE candidates = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    if (candidates == nullptr) return false;
    // The collection only refers to its member stores; closing it below leaves both open.
    CertAddStoreToCollection(candidates, store_, 0, 0);
    if (server->hCertStore != nullptr) {
        CertAddStoreToCollection(candidates, server->hCertStore, 0, 0);
    }
    LPSTR serverAuth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = &serverAuth;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool vouched = false;
    // Success here means only that a chain was built, even one with an unknown root; the verdict
    // comes from the policy check below.
    if (CertGetCertificateChain(nullptr, server, nullptr, candidates, &chainPara, 0, nullptr,
                                &chain) &&
        chain->cChain > 0) {
        const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
        bool anchored = false;
        // A match at any level counts, not just the root. For server, intermediate and root with
        // only the intermediate in the file, n = 0 finds nothing, n = 1 sets `anchored`, and the
        // root is not looked up.
        for (DWORD n = 0; n < simple.cElement && !anchored; ++n) {
            anchored = holds(simple.rgpElement[n]->pCertContext);
        }
        // Everything an HTTPS client checks but the root's being known and
        // the name, which WinHTTP checks against the host it asked.
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        // `anchored` takes the place of the root check that the flag above turns off; without it a
        // chain from any unknown root could pass. The policy call returns true once it could do
        // the check, so the result itself has to be read from dwError.
        vouched =
            anchored &&
            CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
            status.dwError == 0;
    }
    if (chain != nullptr) CertFreeCertificateChain(chain);
    CertCloseStore(candidates, 0);
    return vouched;
}

// Takes the same mutex as accept, so a lookup on one thread cannot meet an insertion on another.
bool ExtraTrust::accepted(const std::wstring& server) const {
    const std::lock_guard lock(mutex_);
    return accepted_.contains(server);
}

// Stores the name alone, without a certificate; whether the server deserves it is decided by the
// caller beforehand.
void ExtraTrust::accept(const std::wstring& server) {
    const std::lock_guard lock(mutex_);
    accepted_.insert(server);
}

}  // namespace tessaly
