#include "grabber/recording_engine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <deque>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/error_text.h"
#include "common/failure_cause.h"
#include "common/local_time.h"
#include "common/process_exists.h"
#include "common/stat_ini.h"
#include "common/text_lines.h"
#include "common/utf8_path.h"
#include "grabber/number_text.h"
#include "grabber/segment_urls.h"
#include "grabber/transport_stream.h"
#include "ports/download_policy.h"

namespace tessaly {
namespace {

constexpr std::string_view kNoConnection = "Keine aktive Internetverbindung!";
// A server error, no answer, or one over the size bound.
constexpr std::string_view kNoPlaylist = "Die Wiedergabeliste konnte nicht geladen werden";
constexpr std::string_view kStatusExe = "Status.exe";
constexpr std::string_view kProbeFile = "Test.txt";
// A recording that fell out of the server's window goes on this many
// segments after the oldest one listed, which the server deletes next.
constexpr int kBehindTheDeletingEnd = 3;
// After a leg that ended on a bad answer the pause is this part of the usual one.
constexpr int kShorterPauseForABadAnswer = 10;
constexpr std::string_view kRecordsAlready =
    " nimmt in diesem Ordner schon auf. Ein zweiter Start würde die Teile dieser Aufnahme "
    "löschen; er unterbleibt.";
constexpr std::string_view kNoSpaceLeft = "Auf dem Datenträger ist kein Platz mehr frei.";
constexpr std::string_view kRetryAfterPause = " Nach der Pause wird es erneut versucht.";
// The target is a 32-bit part count like every counter in Stat.ini; a
// product beyond it wraps instead of overflowing.
std::int32_t partsFor(std::int32_t minutes, int segmentsPerMinute) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(minutes) * segmentsPerMinute);
}

class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
};

// `ports` with `log` in place of its own log.
RecordingPorts withLog(const RecordingPorts& ports, MessageLog& log) {
    return {ports.downloader, ports.processes, ports.pump,  ports.messages, log,        ports.ini,
            ports.folder,     ports.lock,      ports.clock, ports.disk,     ports.facts};
}

// `name` + "-YYYY-MM-DD-HHMM" (local time of `at`) + `extension`; with "-2",
// "-3", ... before the extension while that name is taken in `folder`.
std::string freeDatedName(const RecordingFolder& folder, const std::string& name,
                          std::chrono::system_clock::time_point at, const std::string& extension) {
    const std::time_t time = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "-%Y-%m-%d-%H%M", &local);
    std::string target = name + stamp + extension;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(folder / target, ec); ++n) {
        target = name + stamp + "-" + std::to_string(n) + extension;
    }
    return target;
}

}  // namespace

RecordingEngine::RecordingEngine(const ChannelProfile& profile, StreamSettings settings,
                                 RecordingPorts ports, RecordingObserver& observer)
    : profile_(profile),
      settings_(std::move(settings)),
      log_(ports.log, ports.clock),
      ports_(withLog(ports, log_)),
      observer_(observer),
      stats_(statsSection(profile.Tag)),
      info_(infoSection(profile.Tag)),
      stepping_(makeStepping(profile, settings_.streamBase)),
      completion_(profile, {ports.folder, ports.pump, ports.ini, log_, ports.disk},
                  [this](std::int32_t number) { return partPath(number); }) {}

int RecordingEngine::pauseSeconds() const {
    return settings_.pauseSeconds.value_or(profile_.PauseSeconds);
}

void RecordingEngine::setTargetMinutes(std::int32_t minutes) {
    state_.CalFileNum = partsFor(minutes, profile_.SegmentsPerMinute);
    // "von" belongs to the recording the monitor shows: a target of a start
    // not yet made (it may fail) must not replace that of the folder's
    // recording, nor of one that another program makes here. A fresh start
    // writes its own; a change during this program's recording counts.
    const bool underWay = running_ || !state_.C.empty();
    const bool folderHasRecording = !ports_.ini.readString(stats_, kKeyDatei, "").empty();
    if ((underWay || !folderHasRecording) && mayRecord()) {
        ports_.ini.writeInteger(stats_, kKeyVon, state_.CalFileNum);
    }
}

std::int32_t RecordingEngine::recordedTarget() const {
    try {
        return toInt32(ports_.ini.readString(stats_, kKeyVon, ""));
    } catch (const std::runtime_error&) {
        return -1;  // none: no recording asks for it
    }
}

bool RecordingEngine::mayRecord() {
    if (!ports_.lock.acquire()) return false;
    if (!running_) releaseLockUnlessPending();
    return true;
}

void RecordingEngine::start(const Resolution* variant) {
    startLeg(variant, false);
}

void RecordingEngine::startUnattended(const Resolution* variant) {
    if (!lastStored_) lastStored_ = ports_.clock.now();
    startLeg(variant, true);
}

void RecordingEngine::startLeg(const Resolution* variant, bool unattended) {
    // A click during the merge wait, or a countdown running out while the
    // window repaints, must not start a second leg inside the first.
    if (running_) return;
    if (completion_.mkvmergeRunning()) {
        // A new start would join again under the running mkvmerge.
        ports_.messages.show("mkvmerge erstellt noch \"" + OutputFile(profile_) +
                             "\"; ein neuer Start ist erst danach möglich.");
        return;
    }
    if (!ports_.lock.acquire()) {
        ports_.messages.show(std::string(profile_.Title) + std::string(kRecordsAlready));
        return;
    }
    unattended_ = unattended;
    const RunningFlag flag(running_);
    try {
        runLeg(variant);
    } catch (...) {
        log_.flush();
        releaseLockUnlessPending();
        throw;
    }
    // The recording's end sums up what repeated while it waited.
    if (state_.C.empty() && !startPending_) log_.flush();
    releaseLockUnlessPending();
}

void RecordingEngine::releaseLockUnlessPending() {
    // An unattended start that waits out an outage is under way too: a
    // second start meanwhile would record the same beside it.
    if (state_.C.empty() && !startPending_ && !completion_.mkvmergeRunning()) {
        ports_.lock.release();
    }
}

void RecordingEngine::tick(const Resolution* variant) {
    settleMkvmerge();
    if (state_.T > INT32_MIN) --state_.T;
    // A countdown that outlived its resume point must not start a fresh recording.
    if (state_.T == 0 && (!state_.C.empty() || startPending_)) {
        startPending_ = false;
        startLeg(variant, unattended_);
    }
}

bool RecordingEngine::probeConnection(const Resolution* variant) {
    Downloader& net = ports_.downloader;
    const std::filesystem::path probe = ports_.folder / kProbeFile;
    // Both go out before either is awaited; the limit for this leg is set
    // first, so that the playlist need not wait for the probe to end.
    net.setParallel(settings_.parallelDownloads);
    net.queue(settings_.probeUrl, probe, kDownloadPolicy.maxPlaylistBytes);
    queuePlaylist(variant);
    // The download's own verdict: recorders sharing the folder share the
    // probe file too, and one may remove it between another's download and
    // a look at it.
    const bool reached = net.collect(nullptr);
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return reached;
}

void RecordingEngine::queuePlaylist(const Resolution* variant) {
    if (variant == nullptr) return;
    ports_.downloader.queue(settings_.streamBase + std::string(variant->PlaylistName),
                            ports_.folder / PlaylistFile(profile_),
                            kDownloadPolicy.maxPlaylistBytes);
}

std::optional<DownloadFailure> RecordingEngine::connectionFailure(const Resolution* variant) {
    if (probeConnection(variant)) return std::nullopt;
    const DownloadFailure probe = ports_.downloader.lastFailure();
    // A server that answered the probe, if with an error status (its file
    // moved or removed), is reachable: the stream's playlist tells.
    if (probe.kind == DownloadFailure::Kind::HttpStatus && variant != nullptr &&
        fetchPlaylist(variant)) {
        ports_.log.append(failureCause(probe) +
                          " Die Wiedergabeliste ließ sich laden: die Verbindung besteht.");
        // The leg reads the playlist it asks for next, as after a probe that arrived.
        queuePlaylist(variant);
        return std::nullopt;
    }
    ports_.downloader.dropQueued();
    return probe;
}

void RecordingEngine::runLeg(const Resolution* variant) {
    variant_ = variant;
    rejectedBodyLogged_ = false;
    badAnswer_ = false;
    // A resumption runs from the countdown as a rule: nobody may be there either.
    unattendedLeg_ = unattended_ || !state_.C.empty();
    if (const std::optional<DownloadFailure> failure = connectionFailure(variant)) {
        if (ports_.pump.terminated()) return;
        const std::string cause = failureCause(*failure);
        if (state_.C.empty()) {
            if (!retryStartLater(std::string(kNoConnection), cause)) {
                ports_.messages.showWithCause(std::string(kNoConnection), cause);
            }
            return;
        }
        // A short outage must not end the recording: the next pause tries again.
        ports_.log.append(withCause(std::string(kNoConnection), cause));
        pause(state_.C);
        return;
    }
    // Nothing about an unfinished recording is decided before the server
    // has given a playlist that can be read: a portal's page or a cut list
    // says nothing about whether it can go on.
    if (!fetchPlaylist(variant)) {
        if (ports_.pump.terminated()) return;
        waitForPlaylist(std::string(kNoPlaylist) + ".",
                        failureCause(ports_.downloader.lastFailure()));
        return;
    }
    loadPlaylist();
    if (const std::optional<std::string> encrypted = encryptedStream()) {
        // Its segments are no video this recorder can store: a click hears
        // why at once; an unattended recording waits as for a playlist that
        // cannot be read, within its bound.
        if (!unattended_ && state_.C.empty()) throw std::runtime_error(*encrypted);
        waitForPlaylist(*encrypted, "");
        return;
    }
    if (const std::optional<std::string> unreadable = unreadablePlaylist()) {
        waitForPlaylist(*unreadable, "");
        return;
    }
    bool fresh = state_.C.empty();
    if (fresh && adoptUnfinishedRecording()) {
        removeDownloadLeftovers();
        if (isSameRecordingInItsTime()) {
            fresh = false;
            ports_.log.append("Die unfertige Aufnahme wird nach Teil " +
                              NumToFileName(state_.LastPart) + " fortgesetzt.");
        } else if (!finishOldRecording()) {
            return;  // the program closes
        }
    }
    if (fresh) startFresh();

    const std::int32_t storedBefore = state_.LastPart;
    // The segments start with the full number of downloads in flight,
    // whatever a refusing server made of it before.
    ports_.downloader.setParallel(settings_.parallelDownloads);
    try {
        stepping_->run(*this, fresh);
        endLeg();
    } catch (const std::exception& error) {
        keepResumePointAfterError(storedBefore);
        if (!pauseForSpace(error)) throw;
        endLeg();
    }
}

bool RecordingEngine::diskFull(const std::filesystem::path& folder, std::uintmax_t bytes) const {
    const std::optional<std::uintmax_t> available = ports_.disk.available(folder);
    return available && *available < std::max(bytes, kMinFreeBytes);
}

bool RecordingEngine::pauseForSpace(const std::exception& error) {
    if (!unattendedLeg_ || state_.C.empty()) return false;
    std::string message = error.what();
    if (dynamic_cast<const IniWriteError*>(&error) != nullptr &&
        diskFull(ports_.ini.path().parent_path())) {
        message += ". " + std::string(kNoSpaceLeft);
    } else if (dynamic_cast<const NoSpaceError*>(&error) == nullptr) {
        return false;
    }
    ports_.log.append(message + std::string(kRetryAfterPause));
    pause(state_.C);
    return true;
}

void RecordingEngine::startFresh() {
    state_.C.clear();
    state_.FileNum = 0;
    state_.LastPart = 0;
    state_.ResumeSegment = 0;
    removeDownloadLeftovers();
    keepFinishedRecording();
    setAsideUnfinishedParts();
    // Waited for, so that no part of an earlier recording is taken for new.
    (void)ports_.folder.startAndWait(ClearScript(profile_), "");
}

std::int32_t RecordingEngine::unfinishedParts() const {
    if (ports_.ini.readBool(info_, kKeyShowButton, false)) return 0;
    std::int32_t stored = 0;
    try {
        stored = toInt32(ports_.ini.readString(stats_, kKeyDatei, ""));
    } catch (const std::runtime_error&) {
        return 0;
    }
    std::error_code ec;
    for (std::int32_t n = 1; n <= stored; ++n) {
        if (!std::filesystem::is_regular_file(partPath(n), ec)) return 0;
    }
    return stored;
}

bool RecordingEngine::adoptUnfinishedRecording() {
    const std::int32_t stored = unfinishedParts();
    const std::string url = ports_.ini.readString(stats_, kKeyUrl, "");
    if (stored < 1 || url.empty()) return false;
    RunState next = state_;
    next.LastPart = stored;
    next.LastUrl = url;
    next.FileNum = stored;
    try {
        stepping_->adopt(next);
    } catch (const std::runtime_error&) {
        return false;
    }
    next.FN = NumToFileName(next.FileNum);
    next.D.clear();
    next.ResumeSegment = 0;
    state_ = std::move(next);
    return true;
}

bool RecordingEngine::isSameRecordingInItsTime() const {
    // The same request: channel (the section), resolution and target.
    if (variant_ == nullptr ||
        ports_.ini.readString(stats_, kKeyWiedergabeliste, "") != variant_->PlaylistName ||
        recordedTarget() != state_.CalFileNum) {
        return false;
    }
    // Within its planned time, or soon after its last part where that came
    // later (outages): a recorder running on would have gone on by one
    // pause after it.
    std::int64_t began = 0;
    std::int64_t lastPart = 0;
    try {
        began = std::stoll(ports_.ini.readString(stats_, kKeyBeginn, ""));
        lastPart = std::stoll(ports_.ini.readString(stats_, kKeyZuletzt, "0"));
    } catch (const std::exception&) {
        return false;  // made before these were noted: too old to tell
    }
    const std::int64_t planned = static_cast<std::int64_t>(state_.CalFileNum) * 60 /
                                 std::max<std::int32_t>(1, profile_.SegmentsPerMinute);
    return wallSeconds() <= std::max(began + planned, lastPart) + pauseSeconds();
}

bool RecordingEngine::finishOldRecording() {
    const std::int32_t target = recordedTarget();
    if (target < 1 || state_.LastPart < target) return true;  // partial: its parts are set aside
    // It reached its target, but mkvmerge failed or did not end: its
    // Matroska file is made now, which the fresh start then keeps under its
    // dated name.
    RecordingCompletion old(profile_,
                            {ports_.folder, ports_.pump, ports_.ini, ports_.log, ports_.disk},
                            [this](std::int32_t number) { return partPath(number); });
    try {
        if (!old.start(state_.LastPart)) return false;
        if (!old.awaitMkvmerge()) return false;
        old.conclude();
    } catch (const std::exception& error) {
        // Its parts are set aside instead, as those of a partial one.
        ports_.log.append("Die ältere Aufnahme mit " + std::to_string(state_.LastPart) +
                          " Teilen ließ sich nicht fertigstellen: " + error.what());
    }
    return true;
}

void RecordingEngine::removeDownloadLeftovers() {
    std::error_code ec;
    std::vector<std::filesystem::path> leftovers;
    for (std::filesystem::directory_iterator it(ports_.folder / partsFolder(), ec), end;
         !ec && it != end; it.increment(ec)) {
        if (utf8FromPath(it->path().filename()).find(".ts.part-") != std::string::npos) {
            leftovers.push_back(it->path());
        }
    }
    for (const auto& file : leftovers) std::filesystem::remove(file, ec);
}

std::chrono::system_clock::time_point RecordingEngine::startOfFinishedRecording(
    const std::filesystem::path& file) const {
    if (ports_.ini.readBool(info_, kKeyShowButton, false)) {
        try {
            return std::chrono::system_clock::time_point(
                std::chrono::seconds(std::stoll(ports_.ini.readString(stats_, kKeyBeginn, ""))));
        } catch (const std::exception&) {
            // Recorded before its start was noted: its file's time tells.
        }
    }
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec) return ports_.clock.wallTime();
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
}

void RecordingEngine::keepFinishedRecording() {
    const std::string name = OutputFile(profile_);
    const std::filesystem::path file = ports_.folder / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    const std::string target = freeDatedName(ports_.folder, "Ausgabe" + std::string(profile_.Tag),
                                             startOfFinishedRecording(file), ".mkv");
    std::filesystem::rename(file, ports_.folder / target, ec);
    if (ec) {
        // mkvmerge would overwrite it.
        throw std::runtime_error("Die fertige Aufnahme \"" + name + "\" kann nicht in \"" + target +
                                 "\" umbenannt werden: " + ec.message() +
                                 ". Sie bleibt erhalten; die neue Aufnahme unterbleibt.");
    }
    ports_.log.append("Die fertige Aufnahme \"" + name + "\" heißt jetzt \"" + target +
                      "\"; die neue Aufnahme erhält den Namen \"" + name + "\".");
}

void RecordingEngine::setAsideUnfinishedParts() {
    if (ports_.ini.readBool(info_, kKeyShowButton, false)) return;
    std::string name = partsFolder();
    if (name.ends_with(ports_.facts.pathSeparator)) name.pop_back();
    const std::filesystem::path parts = ports_.folder / name;
    std::error_code ec;
    bool anyPart = false;
    for (std::filesystem::directory_iterator it(parts, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".ts") {
            anyPart = true;
            break;
        }
    }
    if (!anyPart) return;

    const std::string target = freeDatedName(ports_.folder, name, ports_.clock.wallTime(), "");
    std::filesystem::rename(parts, ports_.folder / target, ec);
    if (ec) {
        // Clearing now would delete them.
        throw std::runtime_error("Die Teile der unfertigen Aufnahme in \"" + name +
                                 "\" können nicht beiseitegelegt werden: " + ec.message());
    }
    ports_.log.append("Die Teile der unfertigen Aufnahme liegen jetzt in \"" + target + "\".");
}

void RecordingEngine::keepResumePointAfterError(std::int32_t storedBefore) {
    // Parts stored by the failed leg stay: the next start goes on after them
    // instead of clearing them or storing their segments again under new numbers.
    if (state_.LastPart > storedBefore) {
        state_.D.clear();
        try {
            state_.C = stepping_->resumePointAfterLastPart(state_);
        } catch (const std::exception&) {
            // No resume point can follow the last URL: the recording ends
            // here, unfinished; its parts stay for the next start to set aside.
            state_.C.clear();
            state_.FileNum = state_.LastPart;
            state_.FN = NumToFileName(state_.FileNum);
        }
    }
    // A pending resume point stands for the part after the last one stored,
    // also when the completion at the target failed.
    if (!state_.C.empty()) {
        state_.FileNum = state_.LastPart + 1;
        state_.FN = NumToFileName(state_.FileNum);
    }
}

void RecordingEngine::announce(bool fresh) {
    ports_.ini.writeString(stats_, kKeyDateiname, OutputFile(profile_));
    // Only a monitor of this suite's folder (beside Stat.ini) counts, not
    // one of another install or another user.
    const std::string monitor =
        utf8FromPath(ports_.ini.path().parent_path() / pathFromUtf8(kStatusExe));
    if (!processExists(ports_.processes.executableNames(), monitor)) {
        ports_.folder.open(std::string(kStatusExe), "");
    }
    if (fresh) {
        ports_.ini.writeStrings(
            stats_, {{kKeyBeginn, std::to_string(wallSeconds())},
                     {kKeyVon, std::to_string(state_.CalFileNum)},
                     {kKeyWiedergabeliste, variant_ != nullptr ? variant_->PlaylistName : ""}});
        ports_.ini.writeBool(info_, kKeyShowButton, false);
        ports_.ini.writeString(stats_, kKeyDatei, "1");
    }
}

std::string RecordingEngine::segmentBase() const {
    return variant_ != nullptr ? variantSegmentBase(settings_.segmentBase, variant_->PlaylistName)
                               : settings_.segmentBase;
}

std::string RecordingEngine::partsFolder() const {
    return PartsFolder(profile_, ports_.facts.pathSeparator);
}

std::filesystem::path RecordingEngine::partPath(std::int32_t number) const {
    return ports_.folder / (partsFolder() + NumToFileName(number) + ".ts");
}

bool RecordingEngine::fetchPlaylist(const Resolution* variant) {
    // The playlist of an earlier leg must not be read as the new one.
    std::error_code ec;
    std::filesystem::remove(ports_.folder / PlaylistFile(profile_), ec);
    return variant == nullptr || ports_.downloader.collect(nullptr);
}

void RecordingEngine::loadPlaylist() {
    const std::string name = PlaylistFile(profile_);
    std::ifstream in(ports_.folder / name, std::ios::binary);
    if (!in) throw std::runtime_error("Datei \"" + name + "\" kann nicht geöffnet werden");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    const std::vector<std::string_view> lines = splitLines(content);
    playlist_.assign(lines.begin(), lines.end());
    playlistEndsInALine_ = !content.empty() && !content.ends_with('\n');
    const auto listed = std::count_if(playlist_.begin(), playlist_.end(), [](const auto& line) {
        return !line.empty() && !line.starts_with('#');
    });
    serverWindow_ = std::max(
        serverWindow_, std::chrono::seconds(listed * 60 / std::max(1, profile_.SegmentsPerMinute)));
    observer_.playlistLoaded(playlist_);
}

std::string RecordingEngine::playlistLine(int lineNumber) const {
    const auto index = static_cast<std::size_t>(lineNumber - 1);
    return index < playlist_.size() ? playlist_[index] : std::string();
}

bool RecordingEngine::fetchPart(const std::string& url) {
    ports_.downloader.queue(url, partPath(state_.FileNum), kDownloadPolicy.maxSegmentBytes);
    return collectPart();
}

bool RecordingEngine::collectPart() {
    state_.FN = NumToFileName(state_.FileNum);
    const std::filesystem::path part = partPath(state_.FileNum);
    // A file left under this name must not count as the new part: only
    // this download's own result does.
    std::error_code ec;
    std::filesystem::remove(part, ec);
    Downloader::Answer answer;
    if (!ports_.downloader.collect(&answer)) {
        failIfPartCannotBeWritten(part);
        return false;
    }
    if (!acceptSegmentBody(state_.D, part, answer)) return false;
    keepTheWholeOfAShortPart(state_.D, part);
    return true;
}

void RecordingEngine::keepTheWholeOfAShortPart(const std::string& url,
                                               const std::filesystem::path& part) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(part, ec);
    if (ec) return;
    if (!recentPartBytes_.empty()) {
        std::vector<std::uintmax_t> sorted(recentPartBytes_.begin(), recentPartBytes_.end());
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const std::uintmax_t median = sorted[sorted.size() / 2];
        // Segments of one stream differ, but hardly by a quarter of the usual size.
        if (size < median - median / 4) {
            // Named as a download's leftover, so that a killed program's copy is removed.
            std::filesystem::path again = part;
            again += ".part-again";
            if (ports_.downloader.download(url, again, kDownloadPolicy.maxSegmentBytes, nullptr) &&
                isTransportStream(again) && std::filesystem::file_size(again, ec) > size && !ec) {
                std::filesystem::rename(again, part, ec);
                size = std::filesystem::file_size(part, ec);
            }
            std::filesystem::remove(again, ec);
        }
    }
    constexpr std::size_t kPartsCompared = 8;
    recentPartBytes_.push_back(size);
    if (recentPartBytes_.size() > kPartsCompared) recentPartBytes_.pop_front();
}

bool RecordingEngine::acceptSegmentBody(const std::string& url, const std::filesystem::path& part,
                                        const Downloader::Answer& answer) {
    const SegmentBody kind = inspectSegmentBody(part);
    if (kind == SegmentBody::Video) return true;
    // An error page or an empty answer with 200 (a captive portal, a CDN in
    // trouble) is no video, and a body cut short is not the segment: the
    // segment is not available, as with a 404.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(part, ec);
    const std::string bytes = ec ? "?" : std::to_string(size);
    std::filesystem::remove(part, ec);
    badAnswer_ = true;
    if (!rejectedBodyLogged_) {
        rejectedBodyLogged_ = true;
        const std::string what = kind == SegmentBody::Cut
                                     ? "Segment abgeschnitten: " + url + " lieferte " + bytes +
                                           " Bytes, die mitten in einem 188-Byte-Paket enden"
                                     : "Keine Videodaten: " + url + " lieferte " + bytes +
                                           " Bytes vom Inhaltstyp \"" + answer.contentType + "\"";
        ports_.log.append(what + "; das Segment gilt als noch nicht verfügbar.");
    }
    return false;
}

void RecordingEngine::failIfPartCannotBeWritten(const std::filesystem::path& part) {
    const std::filesystem::path folder = part.parent_path();
    const std::string cannot = "In \"" + partsFolder() + "\" kann kein Teil gespeichert werden. ";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        // Waiting would not help: the leg ends with this message instead of pausing.
        throw std::runtime_error(cannot +
                                 "Der Ordner fehlt, oder an seiner Stelle liegt eine Datei.");
    }
    if (std::filesystem::exists(part, ec)) {
        throw std::runtime_error(cannot + "Die alte Datei \"" + utf8FromPath(part.filename()) +
                                 "\" lässt sich nicht entfernen.");
    }
    // Full: less free than the part stored last took, as the next one will.
    std::uintmax_t lastPart = 0;
    if (state_.LastPart > 0) {
        lastPart = std::filesystem::file_size(partPath(state_.LastPart), ec);
        if (ec) lastPart = 0;
    }
    if (!diskFull(folder, lastPart)) return;  // the segment is not available
    std::string message = cannot + std::string(kNoSpaceLeft);
    if (state_.LastPart > 0) {
        message += " Die Teile bis " + NumToFileName(state_.LastPart) + " bleiben erhalten.";
    }
    if (!unattendedLeg_) {
        throw NoSpaceError(message +
                           " Ein neuer Start versucht es erneut, sobald wieder Platz "
                           "frei ist.");
    }
    // As for a segment that is not there yet: the leg pauses and tries again.
    ports_.log.append(message + std::string(kRetryAfterPause));
}

bool RecordingEngine::skipExpiredResumePoint() {
    const int prefixLength = PrefixLength(settings_.streamBase);
    const std::string oldest = playlistLine(profile_.SegmentLine);
    std::int32_t missing = 0;
    std::int32_t listed = 0;
    try {
        missing = segmentNumber(state_.D, prefixLength, profile_.NumberWidth);
        listed = segmentNumber(oldest, prefixLength, profile_.NumberWidth);
    } catch (const std::runtime_error&) {
        return false;  // the playlist cannot tell: wait as for a segment not yet there
    }
    if (missing >= listed) return false;
    // The oldest listed segment is the next one the server deletes: a slow
    // line would lose it again and again. A few later is still there.
    const int margin = marginBehindTheDeletingEnd();
    std::string next = oldest;
    for (int i = 0; i < margin; ++i) {
        next = stepSegmentUrl(next, prefixLength, profile_.NumberWidth, profile_.TailLength);
    }
    logGap(missing, listed, listed + margin);
    state_.D = next;
    return true;
}

int RecordingEngine::marginBehindTheDeletingEnd() const {
    // Within what the playlist lists: a short window must not send the
    // recording past its live edge.
    int listed = 0;
    for (std::size_t i = static_cast<std::size_t>(profile_.SegmentLine - 1); i < playlist_.size();
         ++i) {
        listed += !playlist_[i].empty() && !playlist_[i].starts_with('#');
    }
    return std::clamp(listed - 1, 0, kBehindTheDeletingEnd);
}

void RecordingEngine::logGap(std::int32_t firstGone, std::int32_t oldestListed,
                             std::int32_t resumeAt) {
    // "Segment 7" or "Segmente 7 bis 9", with the verb in number.
    const auto segments = [](std::int32_t first, std::int32_t last, const char* one,
                             const char* more) {
        return first == last
                   ? "Segment " + std::to_string(first) + one
                   : "Segmente " + std::to_string(first) + " bis " + std::to_string(last) + more;
    };
    std::string line =
        "Lücke in der Aufnahme: " + segments(firstGone, oldestListed - 1, " ist", " sind") +
        " nicht mehr auf dem Server";
    if (resumeAt > oldestListed) {
        line += "; " + segments(oldestListed, resumeAt - 1, " wird", " werden") +
                " übersprungen (der Server löscht " +
                (resumeAt - oldestListed == 1 ? "es" : "sie") + " als Nächstes)";
    }
    ports_.log.append(line + ". Teil " + NumToFileName(state_.LastPart + 1) +
                      " folgt mit Segment " + std::to_string(resumeAt) + ".");
}

RecordingEngine::PartOutcome RecordingEngine::storeParts(std::int32_t lastPart,
                                                         const std::function<Segment()>& next) {
    Downloader& net = ports_.downloader;
    const auto ahead = static_cast<std::size_t>(std::max(settings_.parallelDownloads, 1));
    std::deque<Segment> inFlight;
    std::int32_t queuedUpTo = state_.FileNum;
    // A URL ahead that cannot be made is an error only at its part's turn,
    // after the parts before it are stored.
    std::exception_ptr stepError;
    const auto fill = [&] {
        while (!stepError && inFlight.size() < ahead && queuedUpTo < lastPart) {
            try {
                inFlight.push_back(next());
            } catch (const std::exception&) {
                stepError = std::current_exception();
                return;
            }
            ++queuedUpTo;
            net.queue(inFlight.back().url, partPath(queuedUpTo), kDownloadPolicy.maxSegmentBytes);
        }
    };
    try {
        for (;;) {
            fill();
            if (inFlight.empty()) {
                if (stepError) std::rethrow_exception(stepError);
                return PartOutcome::Stored;
            }
            const Segment segment = std::move(inFlight.front());
            inFlight.pop_front();
            state_.D = segment.url;
            ++state_.FileNum;
            stepping_->partTaken(state_, segment);
            if (!collectPart()) {
                net.dropQueued();
                if (ports_.pump.terminated()) return PartOutcome::Closed;
                pause(state_.D);
                return PartOutcome::Paused;
            }
            const PartOutcome outcome = keepPart(segment.number);
            if (outcome != PartOutcome::Stored) {
                net.dropQueued();
                return outcome;
            }
        }
    } catch (...) {
        net.dropQueued();
        throw;
    }
}

RecordingEngine::PartOutcome RecordingEngine::keepPart(std::int32_t segment) {
    if (lastStored_) lastStored_ = ports_.clock.now();
    shortPausesInARow_ = 0;
    state_.LastPart = state_.FileNum;
    state_.LastSegment = segment;
    state_.LastUrl = state_.D;
    writePartKeys();
    if (state_.FileNum >= state_.CalFileNum) {
        complete();
        return PartOutcome::Completed;
    }
    keepWindowPainting();
    // A close of the window ends the run here; a new start goes on after this part.
    return ports_.pump.terminated() ? PartOutcome::Closed : PartOutcome::Stored;
}

void RecordingEngine::writePartKeys() {
    ports_.ini.writeStrings(stats_, {{kKeyDatei, std::to_string(state_.FileNum)},
                                     {kKeyUrl, state_.D},
                                     {kKeyDateiname, partsFolder() + state_.FN + ".ts"},
                                     {kKeyZuletzt, std::to_string(wallSeconds())}});
}

std::int64_t RecordingEngine::wallSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               ports_.clock.wallTime().time_since_epoch())
        .count();
}

bool RecordingEngine::retryStartLater(const std::string& reason, const std::string& cause) {
    if (!unattended_ || !lastStored_) return false;
    if (waitedTooLong()) {
        log_.flush();
        return false;
    }
    ports_.log.append(withCause(reason + std::string(kRetryAfterPause), cause));
    startPending_ = true;
    state_.T = nextPauseSeconds();
    observer_.paused();
    return true;
}

void RecordingEngine::waitForPlaylist(const std::string& reason, const std::string& cause) {
    badAnswer_ = true;
    if (state_.C.empty()) {
        if (retryStartLater(reason, cause)) return;
        throw ErrorWithCause(std::string(kNoPlaylist), cause.empty() ? reason : cause);
    }
    // As a failed probe: the server may be back at the next pause.
    ports_.log.append(withCause(reason, cause));
    pause(state_.C);
}

std::optional<std::string> RecordingEngine::unreadablePlaylist() const {
    if (std::ranges::all_of(playlist_, [](const std::string& line) {
            return line.find_first_not_of(" \t\r") == std::string::npos;
        })) {
        return "Die Wiedergabeliste ist leer.";
    }
    // A list cut within its segment line may still look whole there.
    if (playlistEndsInALine_ &&
        playlist_.size() == static_cast<std::size_t>(profile_.SegmentLine)) {
        return "Die Wiedergabeliste endet mitten in Zeile " + std::to_string(profile_.SegmentLine) +
               ".";
    }
    return stepping_->unreadable(*this);
}

void RecordingEngine::pause(const std::string& resumePoint) {
    state_.C = resumePoint;
    state_.D.clear();
    if (waitedTooLong()) {
        giveUpWaiting();
        return;
    }
    state_.T = nextPauseSeconds();
    observer_.paused();
}

int RecordingEngine::nextPauseSeconds() {
    // A server that answered with a bad body or a playlist that cannot be
    // read is there: a portal's page or a cut answer passes, and waiting the
    // whole pause for it would let the server delete the segments behind the
    // resume point. Ten short pauses in a row make one usual pause; then the
    // whole one, so an answer that stays bad is not asked for too often.
    const bool tryAgainSoon = badAnswer_ && shortPausesInARow_ < kShorterPauseForABadAnswer;
    shortPausesInARow_ = tryAgainSoon ? shortPausesInARow_ + 1 : 0;
    return tryAgainSoon ? std::max(1, pauseSeconds() / kShorterPauseForABadAnswer) : pauseSeconds();
}

bool RecordingEngine::waitedTooLong() const {
    if (!unattended_ || !lastStored_) return false;
    const auto planned = std::chrono::seconds(static_cast<std::int64_t>(state_.CalFileNum) * 60 /
                                              std::max(1, profile_.SegmentsPerMinute));
    return ports_.clock.now() - *lastStored_ > std::max(planned, serverWindow_);
}

void RecordingEngine::giveUpWaiting() {
    const auto since =
        ports_.clock.wallTime() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      ports_.clock.now() - *lastStored_);
    state_.C.clear();
    state_.T = 0;
    state_.FileNum = state_.LastPart;
    state_.FN = NumToFileName(state_.FileNum);
    log_.flush();
    std::string text = "Die Aufnahme endet unfertig: seit " +
                       clockTime(localMinute(std::chrono::system_clock::to_time_t(since))) +
                       " Uhr wurde kein Teil gespeichert, länger als sie dauern sollte.";
    if (state_.LastPart > 0) {
        text += " Die Teile bis " + NumToFileName(state_.LastPart) + " bleiben erhalten.";
    }
    ports_.messages.show(text);
}

std::optional<std::string> RecordingEngine::encryptedStream() const {
    constexpr std::string_view kKey = "#EXT-X-KEY:";
    constexpr std::string_view kMethod = "METHOD=";
    for (const std::string& line : playlist_) {
        if (!line.starts_with(kKey)) continue;
        const auto at = line.find(kMethod);
        if (at == std::string::npos) continue;
        const std::string method =
            line.substr(at + kMethod.size(), line.find(',', at) - at - kMethod.size());
        if (method == "NONE") continue;
        return "Der Datenstrom ist verschlüsselt (" + method +
               ") und kann nicht aufgenommen werden.";
    }
    return std::nullopt;
}

void RecordingEngine::complete() {
    if (!completion_.start(state_.FileNum)) return;
    state_.C.clear();
    settleMkvmerge();  // one that refused its task at once is an error of this leg
}

void RecordingEngine::settleMkvmerge() {
    if (!completion_.mkvmergeEnded()) return;
    if (!running_) releaseLockUnlessPending();
    completion_.conclude();
}

void RecordingEngine::endLeg() {
    observer_.legEnded(
        RundeAufStelle(static_cast<double>(state_.FileNum) / profile_.SegmentsPerMinute, 2));
}

void RecordingEngine::keepWindowPainting() {
    // Often enough for a live window, rarely enough not to slow a catch-up.
    constexpr auto kInterval = std::chrono::milliseconds(40);
    const Clock::TimePoint now = ports_.clock.now();
    if (now - lastPaint_ < kInterval) return;
    lastPaint_ = now;
    observer_.progress();
    ports_.pump.processPaintEvents();
}

}  // namespace tessaly
