// A recorder against nginx set up as real stream servers are: compressed,
// redirected, encrypted, slow, over IPv6 and over HTTP/2 with TLS. One live
// stream from ffmpeg's HLS muxer, one server block per variant.
#include <gtest/gtest.h>

#include <httplib.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/live_hls.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kParts = 6;  // a minute of Morv

// The playlist's segment addresses as the variant's own: ffmpeg writes the
// first server's.
constexpr std::string_view kOwnAddresses =
    "  location ~ \\.m3u8$ {\n"
    "    sub_filter_types application/vnd.apple.mpegurl;\n"
    "    sub_filter_once off;\n"
    "    sub_filter 'http://127.0.0.1:@PORT0@/' '$scheme://$http_host/';\n"
    "  }\n";

// A self-signed certificate for 127.0.0.1, made for the test.
struct Certificate {
    fs::path cert;
    fs::path key;
};

Certificate makeCertificate(const fs::path& folder) {
    Certificate made{folder / "server.pem", folder / "server.key"};
    (void)runCapture(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        made.key.string() + "' -out '" + made.cert.string() + "' 2>&1");
    return made;
}

std::string serverBlocks(const Certificate& certificate, int latePort) {
    const std::string own(kOwnAddresses);
    return
        // 1: a gzipped playlist to a client that asked for no encoding.
        "server { listen 127.0.0.1:@PORT1@; root @PREFIX@/www;\n"
        "  location ~ \\.m3u8$ { gzip_static always; }\n}\n"
        // 2: segments redirected to the first server.
        "server { listen 127.0.0.1:@PORT2@; root @PREFIX@/www;\n" +
        own +
        "  location ~ \\.ts$ { return 302 http://127.0.0.1:@PORT0@$request_uri; }\n}\n"
        // 3: a new connection for every request.
        "server { listen 127.0.0.1:@PORT3@; root @PREFIX@/www; keepalive_timeout 0;\n" +
        own +
        "}\n"
        // 4: segment bodies in chunks, without a length (a filter that
        // never matches takes the length away).
        "server { listen 127.0.0.1:@PORT4@; root @PREFIX@/www;\n" +
        own +
        "  location ~ \\.ts$ { sub_filter_types video/mp2t; sub_filter_once off;\n"
        "    sub_filter 'tessaly-never-in-a-segment' ''; }\n}\n"
        // 5: IPv6 loopback.
        "server { listen [::1]:@PORT5@; root @PREFIX@/www;\n" +
        own +
        "}\n"
        // 6: HTTP/2 over TLS with a certificate of nobody the system trusts.
        "server { listen 127.0.0.1:@PORT6@ ssl http2; root @PREFIX@/www;\n"
        "  ssl_certificate " +
        certificate.cert.string() + ";\n  ssl_certificate_key " + certificate.key.string() + ";\n" +
        own +
        "}\n"
        // 7: the playlist from an upstream that answers 5 s late.
        "server { listen 127.0.0.1:@PORT7@; root @PREFIX@/www;\n"
        "  location ~ \\.m3u8$ { proxy_pass http://127.0.0.1:" +
        std::to_string(latePort) + "; }\n}\n";
}

// Answers every request with the file of the same path under `root` after
// five seconds.
class LateServer {
public:
    LateServer() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::this_thread::sleep_for(5s);
            const fs::path file = root_ / req.path.substr(1);
            if (!fs::exists(file)) {
                res.status = 404;
                return;
            }
            res.set_content(readFile(file), "application/vnd.apple.mpegurl");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LateServer() {
        server_.stop();
        thread_.join();
    }
    LateServer(const LateServer&) = delete;
    LateServer& operator=(const LateServer&) = delete;

    void serve(const fs::path& root) { root_ = root; }
    [[nodiscard]] int port() const { return port_; }

private:
    httplib::Server server_;
    fs::path root_;
    int port_ = 0;
    std::thread thread_;
};

// A short stream, encrypted with AES-128 (the key served beside it).
void writeEncryptedStream(const LiveHlsServer& server) {
    const fs::path folder = server.prefix() / "www" / "aes";
    fs::create_directories(folder);
    writeFile(folder / "stream.key", "0123456789abcdef");
    writeFile(folder / "key.info",
              server.rootUrl() + "aes/stream.key\n" + (folder / "stream.key").string() + "\n");
    (void)runCapture(
        "cd '" + folder.string() +
        "' && ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=320x180:rate=25 -t 8 "
        "-c:v libx264 -preset ultrafast -g 50 -f hls -hls_time 2 -hls_list_size 0 "
        "-hls_key_info_file key.info -hls_flags program_date_time -start_number 100000001 "
        "-hls_base_url " +
        server.rootUrl() + "aes/ -hls_segment_filename 'segment%09d_2692_av-p.ts' " +
        "index_2692_av-p.m3u8 2>&1");
}

// The lines nginx logged for requests to `port`.
std::vector<std::string> accessLines(const LiveHlsServer& server, int port) {
    std::vector<std::string> lines;
    std::istringstream log(readFile(server.prefix() / "access.log"));
    for (std::string line; std::getline(log, line);) {
        if (line.starts_with(std::to_string(port) + " ")) lines.push_back(line);
    }
    return lines;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Every part is a segment the server served, byte for byte, and the parts
// are consecutive segments.
void expectPartsAsServed(const fs::path& parts, const fs::path& live) {
    std::map<std::string, std::string> served;  // content -> name
    for (const auto& entry : fs::directory_iterator(live)) {
        if (entry.path().extension() == ".ts") {
            served.emplace(readFile(entry.path()), entry.path().filename().string());
        }
    }
    std::string previous;
    for (int part = 1; part <= kParts; ++part) {
        const fs::path file = parts / ("000" + std::to_string(part) + ".ts");
        const auto found = served.find(readFile(file));
        ASSERT_NE(found, served.end()) << file << " is no segment nginx served";
        if (!previous.empty()) {
            // Names differ only in their nine-digit number, one up each time.
            const auto number = [](const std::string& name) {
                return std::stoll(name.substr(std::string("segment").size(), 9));
            };
            EXPECT_EQ(number(found->second), number(previous) + 1) << file;
        }
        previous = found->second;
    }
}

// One live stream behind every server block, made once for all the tests
// here: nginx and ffmpeg take seconds to come up.
class ServerVariants : public ::testing::Test {
protected:
    struct Servers {
        Sandbox keys;
        Certificate certificate = makeCertificate(keys.path());
        LateServer late;
        std::unique_ptr<LiveHlsServer> live;
    };

    static void SetUpTestSuite() {
        servers_ = std::make_unique<Servers>();
        LiveHlsServer::Options options;
        options.listSize = 8;
        options.keepSegments = true;
        options.gzipCopy = true;
        options.moreServers = serverBlocks(servers_->certificate, servers_->late.port());
        options.morePorts = 7;
        servers_->live = std::make_unique<LiveHlsServer>(options);
        servers_->late.serve(servers_->live->prefix() / "www");
        writeEncryptedStream(*servers_->live);
    }
    static void TearDownTestSuite() { servers_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(fs::exists(servers_->certificate.cert)) << "openssl made no certificate";
        ASSERT_TRUE(live().waitForSegments(kParts + 1, 60s)) << live().playlist();
    }

    static LiveHlsServer& live() { return *servers_->live; }
    static int port(int index) { return index == 0 ? live().port() : live().port(index); }

    // A suite whose Morv records `folder` of the server at `root` (and probes
    // that server), trusting the test's certificate when asked to.
    static std::unique_ptr<InstalledSuite> suiteFor(const std::string& root,
                                                    const std::string& folder, bool trust) {
        InstalledSuite::Settings settings{
            {"Morv", {{"StreamBase", root + folder + "/"}, {"PauseSeconds", "1"}}},
            {"Allgemein", {{"ProbeUrl", root + "probe.txt"}}}};
        if (trust) settings["Allgemein"]["CertificateFile"] = servers_->certificate.cert.string();
        return std::make_unique<InstalledSuite>(std::vector<std::string>{}, settings);
    }

    static inline std::unique_ptr<Servers> servers_;
};

std::string messages(const InstalledSuite& suite) {
    return readFile(suite.dir() / "Meldungen.txt");
}

bool waitForMessage(const InstalledSuite& suite, const std::string& text) {
    return waitFor([&] { return messages(suite).find(text) != std::string::npos; }, 60s);
}

struct Variant {
    const char* name;
    int portIndex;       // the server block the recorder is pointed at
    const char* scheme;  // of its addresses
    const char* host;    // "127.0.0.1" or "[::1]"
    bool trustCertificate;
    // What nginx logged for the variant's server block.
    const char* served;
};

TEST_F(ServerVariants, EachServerSetupIsRecordedAsServed) {
    const Variant variants[] = {
        {"gzip unasked", 1, "http", "127.0.0.1", false, "ce=gzip"},
        {"segments redirected", 2, "http", "127.0.0.1", false, " 302 "},
        {"keepalive off", 3, "http", "127.0.0.1", false, "HTTP/1.1 200"},
        {"chunked segments", 4, "http", "127.0.0.1", false, "te=chunked /live/seg"},
        {"IPv6 loopback", 5, "http", "[::1]", false, "HTTP/1.1 200"},
        {"HTTP/2, certificate trusted", 6, "https", "127.0.0.1", true, "HTTP/2.0 200"},
        {"playlist 5 s late", 7, "http", "127.0.0.1", false, " 200 ce=- te=- /live/index"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const int served = port(v.portIndex);
        const std::string root =
            std::string(v.scheme) + "://" + v.host + ":" + std::to_string(served) + "/";
        const auto suite = suiteFor(root, "live", v.trustCertificate);
        const auto morv = suite->startRecorder("Morv", {"1", "5"});
        EXPECT_TRUE(suite->waitForRecording("Morv", 120s)) << messages(*suite);
        expectPartsAsServed(suite->dir() / "EinzelteileMorv", live().liveFolder());
        EXPECT_TRUE(inspectMkv(suite->dir() / "AusgabeMorv.mkv").ok);
        EXPECT_TRUE(anyContains(accessLines(live(), served), v.served))
            << readFile(live().prefix() / "access.log");
    }
}

TEST_F(ServerVariants, UntrustedCertificateStoresNoPartAndSaysHowToTrustIt) {
    const std::string root = "https://127.0.0.1:" + std::to_string(port(6)) + "/";
    const auto suite = suiteFor(root, "live", false);
    const auto morv = suite->startRecorder("Morv", {"1", "5"});
    EXPECT_TRUE(waitForMessage(*suite, "Das Zertifikat von " + root +
                                           "probe.txt ist nicht "
                                           "vertrauenswürdig"))
        << messages(*suite);
    EXPECT_NE(messages(*suite).find("CertificateFile="), std::string::npos) << messages(*suite);
    EXPECT_FALSE(fs::exists(suite->dir() / "EinzelteileMorv" / "0001.ts"));
}

TEST_F(ServerVariants, EncryptedStreamStoresNoPartAndEndsAfterItsDuration) {
    const auto suite = suiteFor(live().rootUrl(), "aes", false);
    const auto morv = suite->startRecorder("Morv", {"1", "5"});
    EXPECT_TRUE(waitForMessage(*suite, "verschlüsselt")) << messages(*suite);
    // A minute planned, no part ever: it ends after that minute and a
    // window of the server, well within three.
    EXPECT_NE(morv->wait(180s), -1) << "still recording\n" << messages(*suite);
    EXPECT_FALSE(fs::exists(suite->dir() / "EinzelteileMorv" / "0001.ts"));
}

}  // namespace
}  // namespace tessaly::test
