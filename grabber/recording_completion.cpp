#include "grabber/recording_completion.h"

#include <chrono>
#include <utility>

#include "common/stat_ini.h"
#include "grabber/merge_command.h"

namespace tessaly {
namespace {

constexpr std::string_view kMkvmergeExe = "mkvmerge.exe";

// Whole megabytes as the monitor counts them, rounded up or down.
std::string megabytes(std::uintmax_t bytes, bool roundUp) {
    constexpr std::uintmax_t kMegabyte = 1024 * 1024;
    return std::to_string((bytes + (roundUp ? kMegabyte - 1 : 0)) / kMegabyte) + " MB";
}

}  // namespace

RecordingCompletion::RecordingCompletion(
    const ChannelProfile& profile, CompletionPorts ports,
    std::function<std::filesystem::path(std::int32_t)> partPath)
    : profile_(profile), ports_(ports), partPath_(std::move(partPath)) {}

bool RecordingCompletion::start(std::int32_t parts) {
    const std::string joined = MergedFile(profile_);
    // A join made before (mkvmerge then failed, or the program ended while it
    // ran) is taken as it is.
    if (!joinedFileHoldsParts(parts)) {
        requireSpaceFor(joined, partsBytes(parts));
        const std::string script(profile_.MergeScript);
        if (!ports_.folder.startAndWait(script, "")) {
            throw std::runtime_error("Das Skript \"" + script +
                                     "\", das die Teile zusammenfügt, fehlt oder lässt sich nicht "
                                     "starten. Die Teile bleiben erhalten; ein neuer Start fügt "
                                     "sie zusammen, sobald es wieder da ist.");
        }
        // Closing the program ends the wait while the join may still run: its
        // file is not complete, so it is neither converted nor flagged finished.
        if (ports_.pump.terminated()) return false;
        // A full disk or a failed script leaves no, a truncated or an earlier
        // recording's joined file; mkvmerge must not make a recording of it.
        if (!joinedFileHoldsParts(parts)) {
            const std::optional<std::uintmax_t> free = ports_.disk.available(ports_.folder.path());
            const std::string why = free && *free < kMinFreeBytes
                                        ? "Auf dem Datenträger ist kein Platz mehr frei."
                                        : "Das Skript \"" + script +
                                              "\" hat sie nicht vollständig "
                                              "zusammengefügt.";
            throw std::runtime_error("Die Teile konnten nicht zu \"" + joined +
                                     "\" zusammengefügt werden. " + why +
                                     " Die Teile bleiben erhalten; ein neuer Start fügt sie wieder "
                                     "zusammen.");
        }
    }
    std::error_code ec;
    requireSpaceFor(OutputFile(profile_), std::filesystem::file_size(ports_.folder / joined, ec));
    // Not waited for: the window stays live while mkvmerge runs, and the
    // recording counts as finished once its end is seen with its file made.
    mkvmerge_ = ports_.folder.openWatched(std::string(kMkvmergeExe), mkvmergeParameters(profile_));
    if (!mkvmerge_.valid()) {
        throw std::runtime_error(std::string(kMkvmergeExe) +
                                 " kann nicht gestartet werden. Bitte MKVToolNix installieren "
                                 "(https://mkvtoolnix.download). Die Aufnahme ist nicht fertig; "
                                 "ihre Teile und \"" +
                                 joined + "\" bleiben erhalten.");
    }
    return true;
}

bool RecordingCompletion::mkvmergeEnded() {
    if (!mkvmerge_.valid() ||
        mkvmerge_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return false;
    }
    status_ = -1;
    try {
        status_ = mkvmerge_.get();
    } catch (const std::future_error&) {
        // Its end could not be watched: nothing says that it made its file.
    }
    return true;
}

bool RecordingCompletion::awaitMkvmerge() {
    while (!mkvmergeEnded()) {
        if (ports_.pump.terminated() || !mkvmerge_.valid()) return false;
        ports_.pump.processPaintEvents();
        (void)mkvmerge_.wait_for(std::chrono::milliseconds(100));
    }
    return true;
}

void RecordingCompletion::conclude() {
    const std::string name = OutputFile(profile_);
    const bool succeeded = status_ == 0 || status_ == 1;
    std::error_code ec;
    if (!succeeded || std::filesystem::file_size(ports_.folder / name, ec) == 0 || ec) {
        throw std::runtime_error(
            (succeeded ? "mkvmerge hat \"" + name + "\" nicht erstellt"
                       : "mkvmerge konnte \"" + name + "\" nicht erstellen") +
            " (Rückgabewert " + std::to_string(status_) +
            "). Die Aufnahme ist nicht fertig; ihre Teile und \"" + MergedFile(profile_) +
            "\" bleiben erhalten, ein neuer Start derselben Aufnahme erstellt \"" + name +
            "\" noch einmal.");
    }
    if (status_ == 1) {
        ports_.log.append("mkvmerge hat \"" + name + "\" mit Warnungen erstellt (Rückgabewert 1).");
    }
    ports_.ini.writeBool(infoSection(profile_.Tag), kKeyShowButton, true);
    finished_ = true;
}

void RecordingCompletion::requireSpaceFor(const std::string& file, std::uintmax_t bytes) const {
    const std::optional<std::uintmax_t> free = ports_.disk.available(ports_.folder.path());
    if (!free) return;  // cannot tell; the step itself shows whether it fits
    // The merge script and mkvmerge replace the file's old version.
    std::error_code ec;
    std::uintmax_t old = std::filesystem::file_size(ports_.folder / file, ec);
    if (ec) old = 0;
    const std::uintmax_t needed = bytes + kMinFreeBytes;
    const std::uintmax_t available = *free + old;
    if (available >= needed) return;
    throw NoSpaceError("Auf dem Datenträger ist nicht genug Platz für \"" + file +
                       "\" frei: nötig sind " + megabytes(needed, true) + ", frei sind " +
                       megabytes(available, false) + ". Die Teile der Aufnahme bleiben erhalten.");
}

std::uintmax_t RecordingCompletion::partsBytes(std::int32_t parts) const {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (std::int32_t n = 1; n <= parts; ++n) {
        const std::uintmax_t size = std::filesystem::file_size(partPath_(n), ec);
        if (!ec) bytes += size;
    }
    return bytes;
}

bool RecordingCompletion::joinedFileHoldsParts(std::int32_t parts) const {
    const std::filesystem::path joined = ports_.folder / MergedFile(profile_);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(joined, ec);
    const auto madeAt = std::filesystem::last_write_time(joined, ec);
    if (ec) return false;
    std::uintmax_t bytes = 0;
    for (std::int32_t n = 1; n <= parts; ++n) {
        bytes += std::filesystem::file_size(partPath_(n), ec);
        // A part written after the join is not in it.
        if (ec || std::filesystem::last_write_time(partPath_(n), ec) > madeAt || ec) return false;
    }
    return bytes == size;
}

}  // namespace tessaly
