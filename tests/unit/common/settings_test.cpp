/*
 * Writes small settings files into a sandbox folder, loads them and compares the parsed values,
 * above all what a missing, malformed or out-of-range value falls back to.
 */
#include "common/settings.h"

#include <gtest/gtest.h>

#include "common/utf8_path.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

TEST(Settings, ParallelDownloadsIsAWholeNumberInItsRangeOrTheDefault) {
    struct Case {
        const char* line;
        int parallel;
    };
    // 1 and 16 are the ends of the accepted range: 0, 17 and -2 fall outside, and "4x" is refused
    // as a whole rather than read as 4. Spaces around the equals sign do no harm.
    for (const Case& c : {Case{"", kDefaultParallelDownloads}, Case{"ParallelDownloads=1", 1},
                          Case{"ParallelDownloads = 10", 10}, Case{"ParallelDownloads=16", 16},
                          Case{"ParallelDownloads=17", kDefaultParallelDownloads},
                          Case{"ParallelDownloads=0", kDefaultParallelDownloads},
                          Case{"ParallelDownloads=-2", kDefaultParallelDownloads},
                          Case{"ParallelDownloads=4x", kDefaultParallelDownloads},
                          Case{"ParallelDownloads=", kDefaultParallelDownloads}}) {
        SCOPED_TRACE(c.line);
        test::Sandbox box;
        test::writeFile(box / kSettingsFileName, std::string("[Allgemein]\r\n") + c.line +
                                                     "\r\n[Morv]\r\nPauseSeconds=5\r\n");
        const StreamSettings s = loadStreamSettings(box.path(), "Morv", {});
        EXPECT_EQ(s.parallelDownloads, c.parallel);
        // A refused value costs only its own key: the pause in the section after it is still read.
        EXPECT_EQ(s.pauseSeconds, 5);
    }
}

TEST(Settings, CertificateFileIsTakenBesideTheSettingsUnlessItIsAbsolute) {
    struct Case {
        const char* line;
        const char* expected;  // UTF-8, relative to the folder; "" for none
    };
    test::Sandbox box;
    // A name with a space needs no quotes, and quotes around a value are stripped; a missing key
    // and an empty value both give an empty path.
    for (const Case& c :
         {Case{"", ""}, Case{"CertificateFile=", ""},
          Case{"CertificateFile=eigener Server.pem", "eigener Server.pem"},
          Case{"CertificateFile=\"/etc/ssl/Prüfung.pem\"", "/etc/ssl/Prüfung.pem"}}) {
        SCOPED_TRACE(c.line);
        // The same file is written again for each case, so the loader has to read it on every
        // call.
        test::writeFile(box / kSettingsFileName, std::string("[Allgemein]\r\n") + c.line + "\r\n");
        const std::string expected = c.expected;
        EXPECT_EQ(loadCertificateFile(box.path()),
                  expected.empty() ? std::filesystem::path() : box / pathFromUtf8(expected));
    }
}

}  // namespace
}  // namespace tessaly
