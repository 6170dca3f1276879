/*
 * Runs a real live HLS stream for the tests: ffmpeg writes segments and a playlist into a sandbox
 * folder, and nginx serves that folder on loopback ports. The constructor makes the folders, then
 * starts nginx, then ffmpeg, because the URLs ffmpeg writes into the playlist carry the port nginx
 * ended up with. An optional thread keeps a gzipped copy of the playlist in step. Callers learn of
 * progress by polling the playlist on disk, not over HTTP.
 */
#include "tests/integration/live_hls.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <zlib.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tessaly::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// nginx lives in /usr/sbin, which a user's PATH may lack.
fs::path findProgram(const std::string& name) {
    // With PATH unset the list is ":/usr/sbin:/usr/local/sbin"; its empty first piece is skipped
    // below, since it would otherwise look for the program in the current directory.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/local/sbin";
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(name + " is not installed (tools/install_deps.sh installs it)");
}

// A loopback port that was free a moment ago.
int freePort() {
    // Port 0 in the zeroed address lets the kernel choose, and getsockname tells which port it
    // chose. Closing the socket gives the port up again, so startNginx has to cope with losing it.
    // The result is 0 if binding fails.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(sock);
    return port;
}

// `text` with every "@NAME@" of `values` replaced.
std::string substitute(std::string text,
                       const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        // The search goes on behind the inserted value, so a value that contains its own name
        // cannot loop forever: "@PORT1@" at 0 replaced by "40001" continues at 5.
        for (std::size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

// The first port is the stream's own server. `moreServers` is put in just before the brace that
// closes the http block, so it must hold whole server blocks. All temp paths point into the
// prefix, which keeps nginx from using its built-in folders.
std::string nginxConfig(const fs::path& prefix, const std::vector<int>& ports,
                        const std::string& moreServers) {
    // Matters when the tests run as root: nginx's workers would otherwise switch to a default
    // user, who may have no access to the sandbox.
    const passwd* user = ::getpwuid(::geteuid());
    const std::string p = prefix.string();
    std::vector<std::pair<std::string, std::string>> values{{"@PREFIX@", p}};
    // The closing "@" is part of the name, so "@PORT1@" does not match inside "@PORT10@".
    for (std::size_t n = 0; n < ports.size(); ++n) {
        values.emplace_back("@PORT" + std::to_string(n) + "@", std::to_string(ports[n]));
    }
    return "worker_processes 1;\n"
           "user " +
           std::string(user != nullptr ? user->pw_name : "nobody") +
           ";\n"
           "pid " +
           p + "/nginx.pid;\nerror_log " + p +
           "/error.log;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  log_format rows '$server_port $server_protocol $status "
           "ce=$sent_http_content_encoding te=$sent_http_transfer_encoding $uri';\n"
           "  access_log " +
           p +
           "/access.log rows;\n"
           "  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; text/plain txt; }\n"
           "  client_body_temp_path " +
           p + "/tmp;\n  proxy_temp_path " + p + "/tmp;\n  fastcgi_temp_path " + p +
           "/tmp;\n  uwsgi_temp_path " + p + "/tmp;\n  scgi_temp_path " + p +
           "/tmp;\n"
           "  server {\n"
           "    listen 127.0.0.1:" +
           std::to_string(ports.front()) + ";\n    root " + p +
           "/www;\n"
           "    location ~ \\.m3u8$ { add_header Cache-Control no-cache; }\n"
           "  }\n" +
           substitute(moreServers, values) + "}\n";
}

// Each segment in a playlist has one #EXTINF tag, so counting tags counts the listed segments; an
// empty playlist gives 0.
int countSegments(const std::string& playlist) {
    int n = 0;
    for (std::size_t at = playlist.find("#EXTINF"); at != std::string::npos;
         at = playlist.find("#EXTINF", at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

// The thread starts last: if starting nginx or ffmpeg throws, the destructor does not run, and
// destroying a thread still joinable would end the whole test program.
LiveHlsServer::LiveHlsServer(const Options& options)
    : options_(options), live_(sandbox_ / "www" / "live") {
    fs::create_directories(live_);
    fs::create_directories(sandbox_ / "tmp");
    writeFile(sandbox_ / "www" / "probe.txt", "nginx\n");
    startNginx();
    startFfmpeg();
    if (options_.gzipCopy) gzipper_ = std::thread([this] { gzipWhileChanging(); });
}

// The thread uses the options and the live folder, so it is joined before the members go. It sees
// the flag after its current round, including the 50 ms sleep.
LiveHlsServer::~LiveHlsServer() {
    stopping_ = true;
    if (gzipper_.joinable()) gzipper_.join();
    ffmpeg_.reset();
    nginx_.reset();
}

// Each new text is written under another name and then renamed over the old copy, so a request
// finds either the old or the new gzip file, not half of one.
void LiveHlsServer::gzipWhileChanging() {
    const fs::path gz = live_ / (options_.playlistName + ".gz");
    const fs::path fresh = live_ / (options_.playlistName + ".gz.new");
    std::string last;
    while (!stopping_) {
        const std::string text = playlist();
        if (!text.empty() && text != last) {
            gzFile out = gzopen(fresh.c_str(), "wb");
            if (out != nullptr) {
                gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
                gzclose(out);
                std::error_code error;
                // The error_code form does not throw, as an exception leaving the thread would
                // terminate the program. After a failed rename `last` stays as it was, so the next
                // round tries again.
                fs::rename(fresh, gz, error);
                if (!error) last = text;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
}

void LiveHlsServer::startNginx() {
    const fs::path nginx = findProgram("nginx");
    const fs::path config = sandbox_ / "nginx.conf";
    // Another program may take the port between the look-up and nginx's bind.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ports_.clear();
        // One port more than `morePorts`: with 2 the indices are 0, 1 and 2, where 0 is the
        // stream's server. Each attempt draws all of them anew and rewrites the configuration.
        for (int n = 0; n <= options_.morePorts; ++n) ports_.push_back(freePort());
        writeFile(config, nginxConfig(sandbox_.path(), ports_, options_.moreServers));
        // "daemon off;" keeps nginx in the foreground; otherwise the started process would exit at
        // once and its pid would be of no use for watching or ending it. "-e" sends errors from
        // before the configuration is read to the log quoted in the exception.
        nginx_ = std::make_unique<Process>(
            nginx,
            std::vector<std::string>{"-p", sandbox_.path().string(), "-e",
                                     (sandbox_ / "error.log").string(), "-c", config.string(), "-g",
                                     "daemon off;"},
            sandbox_.path());
        httplib::Client client("127.0.0.1", port());
        client.set_connection_timeout(1);
        // An nginx that has ended also stops the wait, so a taken port costs no 10 seconds. That
        // is why `up` alone does not mean success and running() is asked again.
        const bool up = waitFor(
            [&] {
                if (!nginx_->running()) return true;
                const auto res = client.Get("/probe.txt");
                return res && res->status == 200;
            },
            10s);
        if (up && nginx_->running()) return;
        nginx_.reset();
    }
    throw std::runtime_error("nginx did not start: " + readFile(sandbox_ / "error.log"));
}

// Needs the ports from startNginx, because streamBase() goes into the playlist. It does not wait
// for output; waitForSegments shows whether the stream is flowing.
void LiveHlsServer::startFfmpeg() {
    // With two-second segments the key frame distance is 25 * 2 = 50 frames, both as maximum and
    // minimum, and the scene-cut threshold of 0 adds none between. "-re" paces the generated input
    // in real time, which makes the stream live.
    const int fps = 25;
    const std::string seconds = std::to_string(options_.segmentSeconds);
    // A key frame at every segment start, so each segment is exactly as long
    // as asked; segments are written under a temporary name and renamed when
    // complete, and the program date adds the seventh line a channel expects.
    ffmpeg_ = std::make_unique<Process>(
        findProgram("ffmpeg"),
        std::vector<std::string>{"-nostdin",
                                 "-loglevel",
                                 "error",
                                 "-re",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=size=320x180:rate=" + std::to_string(fps),
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=440:sample_rate=48000",
                                 "-c:v",
                                 "libx264",
                                 "-preset",
                                 "ultrafast",
                                 "-pix_fmt",
                                 "yuv420p",
                                 "-g",
                                 std::to_string(fps * options_.segmentSeconds),
                                 "-keyint_min",
                                 std::to_string(fps * options_.segmentSeconds),
                                 "-sc_threshold",
                                 "0",
                                 "-c:a",
                                 "aac",
                                 "-b:a",
                                 "64k",
                                 "-f",
                                 "hls",
                                 "-hls_time",
                                 seconds,
                                 "-hls_list_size",
                                 std::to_string(options_.listSize),
                                 "-hls_flags",
                                 options_.keepSegments
                                     ? "temp_file+program_date_time"
                                     : "delete_segments+temp_file+program_date_time",
                                 "-start_number",
                                 std::to_string(options_.startNumber),
                                 "-hls_base_url",
                                 streamBase(),
                                 "-hls_segment_filename",
                                 (live_ / options_.segmentPattern).string(),
                                 (live_ / options_.playlistName).string()},
        live_);
}

std::string LiveHlsServer::rootUrl() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/";
}

// ffmpeg puts this text directly before each segment name, so the closing slash is needed.
std::string LiveHlsServer::streamBase() const {
    return rootUrl() + "live/";
}

std::string LiveHlsServer::playlist() const {
    return readFile(live_ / options_.playlistName);
}

// Counts what is listed now, not what was ever written: with a list size of 5, asking for 6 runs
// into the timeout.
bool LiveHlsServer::waitForSegments(int segments, std::chrono::milliseconds timeout) const {
    return waitFor([&] { return countSegments(playlist()) >= segments; }, timeout);
}

}  // namespace tessaly::test
