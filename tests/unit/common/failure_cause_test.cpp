/*
 * Pins the German sentences failureCause builds from a failure's kind, address and, for some
 * kinds, a status or detail. All comparisons are on plain text without a network, so a changed
 * wording has to be changed here too.
 */
#include "common/failure_cause.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Kind = DownloadFailure::Kind;

TEST(FailureCause, EveryFailureNamesItsAddressAndNothingFailedSaysNothing) {
    const std::string url = "https://tv.example.invalid:8443/live/index.m3u8";
    EXPECT_EQ(failureCause({.kind = Kind::None, .url = url}), "");
    // Walks the enum by number, so a kind is covered only if its value lies between Refused and
    // Other; one declared after Other would go unchecked. The trace prints the number of the kind
    // that failed.
    for (int k = static_cast<int>(Kind::Refused); k <= static_cast<int>(Kind::Other); ++k) {
        SCOPED_TRACE(k);
        const std::string cause = failureCause({.kind = static_cast<Kind>(k), .url = url});
        EXPECT_NE(cause.find(url), std::string::npos) << cause;
        EXPECT_TRUE(cause.ends_with(".")) << cause;
    }
}

TEST(FailureCause, AnUntrustedCertificateSaysHowToTrustIt) {
    const std::string cause = failureCause({.kind = Kind::Untrusted, .url = "https://[::1]:9/"});
    EXPECT_NE(cause.find("nicht vertrauenswürdig"), std::string::npos) << cause;
    EXPECT_NE(cause.find("Einstellungen.ini unter [Allgemein] CertificateFile="), std::string::npos)
        << cause;
}

TEST(FailureCause, TheStatusAndTheSystemsOwnWordsAreKept) {
    EXPECT_EQ(failureCause({.kind = Kind::HttpStatus, .url = "http://a/b", .status = 403}),
              "http://a/b antwortete mit dem HTTP-Status 403.");
    EXPECT_EQ(failureCause({.kind = Kind::Other, .url = "http://a/b", .detail = "Bad encoding"}),
              "http://a/b konnte nicht geladen werden (Bad encoding).");
}

}  // namespace
}  // namespace tessaly
