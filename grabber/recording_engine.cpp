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

#include "common/process_exists.h"
#include "common/stat_ini.h"
#include "common/text_lines.h"
#include "common/utf8_path.h"
#include "grabber/merge_command.h"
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
constexpr std::string_view kMkvmergeExe = "mkvmerge.exe";
constexpr std::string_view kProbeFile = "Test.txt";
// A recording that fell out of the server's window goes on this many
// segments after the oldest one listed, which the server deletes next.
constexpr int kBehindTheDeletingEnd = 3;
constexpr std::string_view kRecordsAlready =
    " nimmt in diesem Ordner schon auf. Ein zweiter Start würde die Teile dieser Aufnahme "
    "löschen; er unterbleibt.";
constexpr std::string_view kNoSpaceLeft = "Auf dem Datenträger ist kein Platz mehr frei.";
constexpr std::string_view kRetryAfterPause = " Nach der Pause wird es erneut versucht.";
// Below this a disk counts as full, and every step that writes leaves at
// least this much free: mkvmerge also writes an index, Stat.ini and the
// message log are rewritten or appended.
constexpr std::uintmax_t kMinFreeBytes = 1024 * 1024;

// Whether the disk of `folder` has less than `bytes` (and kMinFreeBytes) free.
bool diskFull(const std::filesystem::path& folder, std::uintmax_t bytes = 0) {
    std::error_code ec;
    const auto space = std::filesystem::space(folder, ec);
    return !ec && space.available < std::max(bytes, kMinFreeBytes);
}

// Whole megabytes as the monitor counts them, rounded up or down.
std::string megabytes(std::uintmax_t bytes, bool roundUp) {
    constexpr std::uintmax_t kMegabyte = 1024 * 1024;
    return std::to_string((bytes + (roundUp ? kMegabyte - 1 : 0)) / kMegabyte) + " MB";
}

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

// The segment number before ".ts" of a counter-suffix URL.
std::int32_t counterSegmentNumber(std::string_view text) {
    constexpr std::string_view kSuffix = ".ts";
    if (!text.ends_with(kSuffix)) return toInt32(text);  // raises: no number
    const std::string_view head = text.substr(0, text.size() - kSuffix.size());
    std::size_t from = head.size();
    while (from > 0 && head[from - 1] >= '0' && head[from - 1] <= '9') --from;
    return toInt32(head.substr(from));
}

}  // namespace

RecordingEngine::RecordingEngine(const ChannelProfile& profile, StreamSettings settings,
                                 RecordingPorts ports, RecordingObserver& observer)
    : profile_(profile),
      settings_(std::move(settings)),
      ports_(ports),
      observer_(observer),
      stats_(statsSection(profile.Tag)),
      info_(infoSection(profile.Tag)) {}

int RecordingEngine::pauseSeconds() const {
    return settings_.pauseSeconds.value_or(profile_.PauseSeconds);
}

void RecordingEngine::setTargetMinutes(std::int32_t minutes) {
    state_.CalFileNum = partsFor(minutes, profile_.SegmentsPerMinute);
    if (!targetOfUnfinished_) targetOfUnfinished_ = recordedTarget();
    // While another program records this channel here, "von" is its target,
    // which the monitor shows; this one's is written once it may record.
    targetUnwritten_ = !mayRecord();
    if (!targetUnwritten_) ports_.ini.writeInteger(stats_, kKeyVon, state_.CalFileNum);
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
    if (!startDeadline_) {
        const auto seconds = static_cast<std::int64_t>(state_.CalFileNum) * 60 /
                             std::max<std::int32_t>(1, profile_.SegmentsPerMinute);
        startDeadline_ = ports_.clock.now() + std::chrono::seconds(seconds);
    }
    startLeg(variant, true);
}

void RecordingEngine::startLeg(const Resolution* variant, bool unattended) {
    // A click during the merge wait, or a countdown running out while the
    // window repaints, must not start a second leg inside the first.
    if (running_) return;
    if (mkvmerge_.valid()) {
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
    if (targetUnwritten_) {
        ports_.ini.writeInteger(stats_, kKeyVon, state_.CalFileNum);
        targetUnwritten_ = false;
    }
    try {
        runLeg(variant);
    } catch (...) {
        releaseLockUnlessPending();
        throw;
    }
    releaseLockUnlessPending();
}

void RecordingEngine::releaseLockUnlessPending() {
    if (state_.C.empty() && !mkvmerge_.valid()) ports_.lock.release();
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

bool RecordingEngine::probeConnection() {
    const std::filesystem::path probe = ports_.folder / kProbeFile;
    // The download's own verdict: recorders sharing the folder share the
    // probe file too, and one may remove it between another's download and
    // a look at it.
    const bool reached = ports_.downloader.download(settings_.probeUrl, probe,
                                                    kDownloadPolicy.maxPlaylistBytes, nullptr);
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return reached;
}

void RecordingEngine::runLeg(const Resolution* variant) {
    rejectedBodyLogged_ = false;
    // A resumption runs from the countdown as a rule: nobody may be there either.
    unattendedLeg_ = unattended_ || !state_.C.empty();
    if (!probeConnection()) {
        if (state_.C.empty()) {
            if (!retryStartLater(std::string(kNoConnection))) {
                ports_.messages.show(std::string(kNoConnection));
            }
            return;
        }
        // A short outage must not end the recording: the next pause tries again.
        ports_.log.append(std::string(kNoConnection));
        pause(state_.C);
        return;
    }
    bool fresh = state_.C.empty();
    const bool adopted = fresh && adoptUnfinishedRecording();
    if (adopted) {
        fresh = false;
        removeDownloadLeftovers();
    }
    if (fresh) startFresh();
    if (!fetchPlaylist(variant)) {
        if (state_.C.empty()) {
            if (retryStartLater(std::string(kNoPlaylist) + ".")) return;
            throw std::runtime_error(std::string(kNoPlaylist));
        }
        // As a failed probe: the server may be back at the next pause.
        ports_.log.append(std::string(kNoPlaylist) + ".");
        pause(state_.C);
        return;
    }
    loadPlaylist();
    // A fixed-position stream steps from an address on that line; a server
    // that is not up yet may answer with a playlist without one.
    if (fresh && profile_.SegmentStepping == Stepping::FixedPosition &&
        !playlistLine(profile_.SegmentLine).starts_with("http") &&
        retryStartLater("Zeile " + std::to_string(profile_.SegmentLine) +
                        " der Wiedergabeliste ist keine Segmentadresse.")) {
        return;
    }
    if (adopted) {
        // Only a start that asks for the same recording goes on with it (the
        // resolution shows in its segments); a recording at its target needs
        // only its join, whatever the playlist says.
        if (targetOfUnfinished_ == state_.CalFileNum &&
            (state_.LastPart >= state_.CalFileNum || continuesOnPlaylist(variant))) {
            ports_.log.append("Die unfertige Aufnahme wird nach Teil " +
                              NumToFileName(state_.LastPart) + " fortgesetzt.");
        } else {
            fresh = true;
            startFresh();
        }
    }

    const std::int32_t storedBefore = state_.LastPart;
    // Each leg starts with the full number of downloads in flight, whatever
    // a refusing server made of it in the leg before.
    ports_.downloader.setParallel(settings_.parallelDownloads);
    try {
        if (profile_.SegmentStepping == Stepping::CounterSuffix) {
            runCounterSuffix(fresh, variant);
        } else {
            runFixedPosition(fresh);
        }
    } catch (const std::exception& error) {
        keepResumePointAfterError(storedBefore);
        if (!pauseForSpace(error)) throw;
        endLeg();
    }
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
    removeDownloadLeftovers();
    setAsideUnfinishedParts();
    // Waited for, so that no part of an earlier recording is taken for new.
    (void)ports_.folder.startAndWait(ClearScript(profile_), "");
    // From here the folder's recording is this one: a later start of the
    // same length in this program goes on with it.
    targetOfUnfinished_ = state_.CalFileNum;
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
        if (profile_.SegmentStepping == Stepping::CounterSuffix) {
            next.LastSegment = counterSegmentNumber(url);
            next.C = url;  // only whether it is empty counts
        } else {
            next.C = stepSegmentUrl(url, PrefixLength(settings_.streamBase), profile_.NumberWidth,
                                    profile_.TailLength);
            next.FileNum = stored + 1;
        }
    } catch (const std::runtime_error&) {
        return false;
    }
    next.FN = NumToFileName(next.FileNum);
    next.D.clear();
    state_ = std::move(next);
    return true;
}

bool RecordingEngine::continuesOnPlaylist(const Resolution* variant) const {
    const std::string oldest = playlistLine(profile_.SegmentLine);
    try {
        if (profile_.SegmentStepping == Stepping::CounterSuffix) {
            const std::int32_t listed =
                readStartNumber(oldest, profile_.NumberMarker, profile_.NumberWidth);
            return state_.LastUrl.starts_with(segmentBase(variant)) &&
                   state_.LastSegment + 1 >= listed;
        }
        const int prefixLength = PrefixLength(settings_.streamBase);
        const int width = profile_.NumberWidth;
        // The same stream (resolution) differs only in the number.
        const auto shape = [&](const std::string& url) {
            const std::string_view text = url;
            const auto tailFrom =
                std::min(text.size(), static_cast<std::size_t>(prefixLength + width));
            return std::string(text.substr(0, static_cast<std::size_t>(prefixLength))) + "|" +
                   std::string(
                       text.substr(tailFrom, static_cast<std::size_t>(profile_.TailLength)));
        };
        return shape(state_.C) == shape(oldest) && segmentNumber(state_.C, prefixLength, width) >=
                                                       segmentNumber(oldest, prefixLength, width);
    } catch (const std::runtime_error&) {
        return false;
    }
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

    const std::time_t now = std::chrono::system_clock::to_time_t(ports_.clock.wallTime());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "-%Y-%m-%d-%H%M", &local);
    std::string target = name + stamp;
    for (int n = 2; std::filesystem::exists(ports_.folder / target, ec); ++n) {
        target = name + stamp + "-" + std::to_string(n);
    }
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
        if (profile_.SegmentStepping == Stepping::CounterSuffix) {
            state_.C = state_.LastUrl;  // only whether it is empty counts
        } else {
            try {
                state_.C = stepSegmentUrl(state_.LastUrl, PrefixLength(settings_.streamBase),
                                          profile_.NumberWidth, profile_.TailLength);
            } catch (const std::exception&) {
                // No resume point can follow the last URL: the recording ends
                // here, unfinished; its parts stay for the next start to set aside.
                state_.C.clear();
                state_.FileNum = state_.LastPart;
                state_.FN = NumToFileName(state_.FileNum);
            }
        }
    }
    // A pending resume point stands for the part after the last one stored,
    // also when the completion at the target failed.
    if (!state_.C.empty()) {
        state_.FileNum = state_.LastPart + 1;
        state_.FN = NumToFileName(state_.FileNum);
    }
}

void RecordingEngine::announceLeg(bool fresh) {
    ports_.ini.writeString(stats_, kKeyDateiname, OutputFile(profile_));
    if (!processExists(ports_.processes.executableNames(), kStatusExe)) {
        ports_.folder.open(std::string(kStatusExe), "");
    }
    if (fresh) {
        ports_.ini.writeBool(info_, kKeyShowButton, false);
        ports_.ini.writeString(stats_, kKeyDatei, "1");
    }
}

void RecordingEngine::runFixedPosition(bool fresh) {
    announceLeg(fresh);
    if (fresh) {
        state_.D = playlistLine(profile_.SegmentLine);
    } else {
        // FileNum is the missing part; the segment of the resume point belongs there.
        const std::int32_t stored = state_.FileNum - 1;
        if (stored > 0 && stored >= state_.CalFileNum) {
            state_.FileNum = stored;
            state_.FN = NumToFileName(stored);
            complete();
            endLeg();
            return;
        }
        state_.D = state_.C;
        bool fetched = fetchPart(state_.D);
        if (!fetched && skipExpiredResumePoint()) fetched = fetchPart(state_.D);
        if (!fetched) pause(state_.D);
        if (!fetched || keepPart(0) != PartOutcome::Stored) {
            endLeg();
            return;
        }
    }

    const int prefixLength = PrefixLength(settings_.streamBase);
    (void)storeParts(std::max(state_.FileNum + 1, state_.CalFileNum), [this, prefixLength,
                                                                       url = state_.D]() mutable {
        url = stepSegmentUrl(url, prefixLength, profile_.NumberWidth, profile_.TailLength);
        return Segment{url, 0};
    });
    endLeg();
}

void RecordingEngine::runCounterSuffix(bool fresh, const Resolution* variant) {
    state_.CurrNum = readStartNumber(playlistLine(profile_.SegmentLine), profile_.NumberMarker,
                                     profile_.NumberWidth);
    announceLeg(fresh);

    const std::string base = segmentBase(variant);
    const auto segmentUrl = [&base](std::int32_t number) {
        return base + std::to_string(number) + ".ts";
    };

    if (!fresh) {
        state_.FileNum = state_.LastPart;
        state_.FN = NumToFileName(state_.FileNum);
        if (state_.LastPart > 0 && state_.LastPart >= state_.CalFileNum) {
            complete();
            endLeg();
            return;
        }
        // Go on after the last stored segment while the new playlist still
        // holds it; otherwise it has left the time-shift window.
        if (state_.LastPart > 0 && state_.LastSegment >= state_.CurrNum) {
            state_.CurrNum = state_.LastSegment + 1;
        } else if (state_.LastPart > 0 && state_.LastSegment + 1 < state_.CurrNum) {
            // As for a fixed-position resume point: not the next one deleted.
            state_.CurrNum += marginBehindTheDeletingEnd();
            logLostSegments(state_.LastSegment + 1, state_.CurrNum - 1);
        }
    }

    state_.Count = 1;
    const std::int32_t legEnd = state_.FileNum + std::max(profile_.PartsPerLeg, 0);
    const PartOutcome outcome =
        storeParts(std::min(legEnd, std::max(state_.FileNum + 1, state_.CalFileNum)),
                   [&segmentUrl, number = state_.CurrNum]() mutable {
                       const std::int32_t segment = number++;
                       return Segment{segmentUrl(segment), segment};
                   });
    // The leg has stored its parts.
    if (outcome == PartOutcome::Stored) pause(segmentUrl(state_.CurrNum));
    endLeg();
}

std::string RecordingEngine::segmentBase(const Resolution* variant) const {
    return variant != nullptr ? variantSegmentBase(settings_.segmentBase, variant->PlaylistName)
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
    const std::filesystem::path file = ports_.folder / PlaylistFile(profile_);
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return variant == nullptr ||
           ports_.downloader.download(settings_.streamBase + std::string(variant->PlaylistName),
                                      file, kDownloadPolicy.maxPlaylistBytes, nullptr);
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
    return acceptSegmentBody(state_.D, part, answer);
}

bool RecordingEngine::acceptSegmentBody(const std::string& url, const std::filesystem::path& part,
                                        const Downloader::Answer& answer) {
    if (isTransportStream(part)) return true;
    // An error page or an empty answer with 200 (a captive portal, a CDN in
    // trouble) is no video: the segment is not available, as with a 404.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(part, ec);
    const std::string bytes = ec ? "?" : std::to_string(size);
    std::filesystem::remove(part, ec);
    if (!rejectedBodyLogged_) {
        rejectedBodyLogged_ = true;
        ports_.log.append("Keine Videodaten: " + url + " lieferte " + bytes +
                          " Bytes vom Inhaltstyp \"" + answer.contentType +
                          "\"; das Segment gilt als noch nicht verfügbar.");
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
    logLostSegments(missing, listed + margin - 1);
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

void RecordingEngine::logLostSegments(std::int32_t first, std::int32_t last) {
    const std::string segments = first == last ? "Segment " + std::to_string(first) + " ist"
                                               : "Segmente " + std::to_string(first) + " bis " +
                                                     std::to_string(last) + " sind";
    ports_.log.append("Lücke in der Aufnahme: " + segments + " nicht mehr auf dem Server; Teil " +
                      NumToFileName(state_.LastPart + 1) +
                      " folgt mit einem der ältesten noch vorhandenen Segmente.");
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
            if (profile_.SegmentStepping == Stepping::CounterSuffix) {
                state_.CurrNum = segment.number + 1;
                ++state_.Count;
            }
            if (!collectPart()) {
                net.dropQueued();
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
    state_.LastPart = state_.FileNum;
    state_.LastSegment = segment;
    state_.LastUrl = state_.D;
    writePartKeys();
    if (state_.FileNum >= state_.CalFileNum) {
        complete();
        return PartOutcome::Completed;
    }
    keepWindowPainting();
    return PartOutcome::Stored;
}

void RecordingEngine::writePartKeys() {
    ports_.ini.writeStrings(stats_, {{kKeyDatei, std::to_string(state_.FileNum)},
                                     {kKeyUrl, state_.D},
                                     {kKeyDateiname, partsFolder() + state_.FN + ".ts"}});
}

bool RecordingEngine::retryStartLater(const std::string& reason) {
    if (!unattended_ || !startDeadline_ || ports_.clock.now() >= *startDeadline_) return false;
    ports_.log.append(reason + std::string(kRetryAfterPause));
    startPending_ = true;
    state_.T = pauseSeconds();
    observer_.paused();
    return true;
}

void RecordingEngine::pause(const std::string& resumePoint) {
    state_.C = resumePoint;
    state_.D.clear();
    state_.T = pauseSeconds();
    observer_.paused();
}

void RecordingEngine::complete() {
    const std::string joined = MergedFile(profile_);
    // A join made before (mkvmerge then failed, or the program ended while it
    // ran) is taken as it is.
    if (!joinedFileHoldsParts()) {
        requireSpaceFor(joined, partsBytes());
        (void)ports_.folder.startAndWait(std::string(profile_.MergeScript), "");
        // Closing the program ends the wait while the join may still run: its
        // file is not complete, so it is neither converted nor flagged finished.
        if (ports_.pump.terminated()) return;
        // A full disk or a failed script leaves no, a truncated or an earlier
        // recording's joined file; mkvmerge must not make a recording of it.
        if (!joinedFileHoldsParts()) {
            throw std::runtime_error("Die Teile konnten nicht zu \"" + joined +
                                     "\" zusammengefügt werden (voller Datenträger?). Die Teile "
                                     "bleiben erhalten; ein neuer Start fügt sie wieder zusammen.");
        }
    }
    std::error_code ec;
    requireSpaceFor(OutputFile(profile_), std::filesystem::file_size(ports_.folder / joined, ec));
    // Not waited for: the window stays live while mkvmerge runs, and the
    // recording counts as finished once its end is seen with its file made.
    mkvmerge_ = ports_.folder.openWatched(std::string(kMkvmergeExe), mkvmergeParameters(profile_));
    if (!mkvmerge_.valid()) {
        throw std::runtime_error(std::string(kMkvmergeExe) +
                                 " kann nicht gestartet werden. Die Aufnahme ist nicht fertig; "
                                 "ihre Teile und \"" +
                                 joined + "\" bleiben erhalten.");
    }
    state_.C.clear();
    settleMkvmerge();  // one that refused its task at once is an error of this leg
}

void RecordingEngine::settleMkvmerge() {
    if (!mkvmerge_.valid() ||
        mkvmerge_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return;
    }
    int status = -1;
    try {
        status = mkvmerge_.get();
    } catch (const std::future_error&) {
        // Its end could not be watched: nothing says that it made its file.
    }
    if (!running_) releaseLockUnlessPending();
    const std::string name = OutputFile(profile_);
    const bool succeeded = status == 0 || status == 1;
    std::error_code ec;
    if (!succeeded || std::filesystem::file_size(ports_.folder / name, ec) == 0 || ec) {
        throw std::runtime_error(
            (succeeded ? "mkvmerge hat \"" + name + "\" nicht erstellt"
                       : "mkvmerge konnte \"" + name + "\" nicht erstellen") +
            " (Rückgabewert " + std::to_string(status) +
            "). Die Aufnahme ist nicht fertig; ihre Teile und \"" + MergedFile(profile_) +
            "\" bleiben erhalten, ein neuer Start derselben Aufnahme erstellt \"" + name +
            "\" noch einmal.");
    }
    if (status == 1) {
        ports_.log.append("mkvmerge hat \"" + name + "\" mit Warnungen erstellt (Rückgabewert 1).");
    }
    ports_.ini.writeBool(info_, kKeyShowButton, true);
    finished_ = true;
}

void RecordingEngine::requireSpaceFor(const std::string& file, std::uintmax_t bytes) const {
    std::error_code ec;
    const auto space = std::filesystem::space(ports_.folder.path(), ec);
    if (ec) return;  // cannot tell; the step itself shows whether it fits
    // The merge script and mkvmerge replace the file's old version.
    std::uintmax_t old = std::filesystem::file_size(ports_.folder / file, ec);
    if (ec) old = 0;
    const std::uintmax_t needed = bytes + kMinFreeBytes;
    const std::uintmax_t available = space.available + old;
    if (available >= needed) return;
    throw NoSpaceError("Auf dem Datenträger ist nicht genug Platz für \"" + file +
                       "\" frei: nötig sind " + megabytes(needed, true) + ", frei sind " +
                       megabytes(available, false) + ". Die Teile der Aufnahme bleiben erhalten.");
}

std::uintmax_t RecordingEngine::partsBytes() const {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (std::int32_t n = 1; n <= state_.FileNum; ++n) {
        const std::uintmax_t size = std::filesystem::file_size(partPath(n), ec);
        if (!ec) bytes += size;
    }
    return bytes;
}

bool RecordingEngine::joinedFileHoldsParts() const {
    const std::filesystem::path joined = ports_.folder / MergedFile(profile_);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(joined, ec);
    const auto madeAt = std::filesystem::last_write_time(joined, ec);
    if (ec) return false;
    std::uintmax_t parts = 0;
    for (std::int32_t n = 1; n <= state_.FileNum; ++n) {
        parts += std::filesystem::file_size(partPath(n), ec);
        // A part written after the join is not in it.
        if (ec || std::filesystem::last_write_time(partPath(n), ec) > madeAt || ec) return false;
    }
    return parts == size;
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
