/*
 * Writes new content to a separate file and gives it the target's name only once it is complete.
 * The constructor opens an unnamed or a randomly named file, the caller writes to its stream, and
 * commit() closes it and moves it into place. Without a commit the destructor discards it. A
 * WriteBackRule shared between replacements decides whether a move may skip the write-back, and
 * learns of each one that did not.
 */
#include "common/file_replacement.h"

#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "ports/shared_file_io.h"

namespace tessaly {
namespace {

constexpr std::string_view kNameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kNameAttempts = 100;

// "<target>.part-XXXXXX" with six random characters.
std::filesystem::path nameBeside(const std::filesystem::path& target) {
    // One generator per thread, seeded once, so concurrent replacements need no lock.
    static thread_local std::minstd_rand random(std::random_device{}());
    // Both bounds are inclusive, hence the size less 1.
    std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
    std::filesystem::path name = target;
    name += ".part-";
    for (int i = 0; i < 6; ++i) name += kNameChars[pick(random)];
    return name;
}

std::FILE* createBeside(const std::filesystem::path& target, std::filesystem::path& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::filesystem::path candidate = nameBeside(target);
        bool exists = false;
        if (std::FILE* stream = createNewFile(candidate, exists)) {
            name = std::move(candidate);
            return stream;
        }
        // Only a name already taken is worth another try; after any other failure a new name would
        // not help.
        if (!exists) return nullptr;
    }
    return nullptr;
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
}

}  // namespace

// With an interval of 1000 ms and a write-back at 0, replacements at 400 and 999 may exchange, one
// at 1000 may not. Before the first write-back the answer is false.
bool WriteBackRule::mayExchange() const {
    if (clock_ == nullptr || !any_.load()) return false;
    const Clock::TimePoint last{Clock::TimePoint::duration(lastWrittenBack_.load())};
    return clock_->now() - last < interval_;
}

void WriteBackRule::writtenBack() {
    if (clock_ == nullptr) return;
    // The time is stored before the flag, so a thread that sees the flag set also reads a valid
    // time.
    lastWrittenBack_.store(clock_->now().time_since_epoch().count());
    any_.store(true);
}

FileReplacement::FileReplacement(std::filesystem::path target, WriteBackRule& writeBack,
                                 ReplacementOptions options)
    : target_(std::move(target)), writeBack_(writeBack) {
    if (options.unnamed) stream_ = createUnnamedFile(target_.parent_path());
    // Also the fallback when an unnamed file was asked for but could not be made. `path_` stays
    // empty only for an unnamed file, and commit() tells the two apart by that.
    if (stream_ == nullptr) stream_ = createBeside(target_, path_);
    if (stream_ != nullptr && options.bufferSize > 0) {
        // setvbuf must come before any other operation on the stream.
        std::setvbuf(stream_, nullptr, _IOFBF, options.bufferSize);
    }
}

FileReplacement::~FileReplacement() {
    discard();
}

void FileReplacement::discard() {
    // After commit() the stream is null, so the destructor then does nothing.
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
    removeQuietly(path_);
}

bool FileReplacement::nameUnnamed() {
    bool exists = false;
    // With no target yet, the file takes that name directly and `path_` stays empty. If the name
    // is taken, it gets a temporary one, which commit() then moves over the target.
    if (nameUnnamedFile(stream_, target_, exists)) return true;
    for (int attempt = 0; exists && attempt < kNameAttempts; ++attempt) {
        std::filesystem::path candidate = nameBeside(target_);
        if (nameUnnamedFile(stream_, candidate, exists)) {
            path_ = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool FileReplacement::commit() {
    if (stream_ == nullptr) return false;
    bool ok = std::ferror(stream_) == 0;
    // An unnamed file is named while it is still open.
    const bool unnamed = path_.empty();
    // The flush comes before the naming, because under the target's name readers can see the file
    // at once and must find all its content.
    if (unnamed) ok = std::fflush(stream_) == 0 && ok && nameUnnamed();
    const bool namedTarget = ok && unnamed && path_.empty();
    // Closes the stream even after an earlier error, and clears the member so that the destructor
    // cannot close it again.
    ok = std::fclose(std::exchange(stream_, nullptr)) == 0 && ok;
    if (namedTarget) {
        // This target did not exist before, so removing it restores the earlier state.
        if (!ok) removeQuietly(target_);
        return ok;
    }
    if (ok) {
        const Moved moved = moveFileOver(path_, target_, writeBack_.mayExchange());
        // Only this outcome restarts the interval. Exchanges do not, so a steady run of
        // replacements is still written back regularly.
        if (moved == Moved::Renamed) writeBack_.writtenBack();
        ok = moved != Moved::Failed;
    }
    if (!ok) removeQuietly(path_);
    return ok;
}

bool replaceFileContent(const std::filesystem::path& target, std::string_view content,
                        WriteBackRule& writeBack) {
    FileReplacement replacement(target, writeBack);
    if (!replacement.isOpen()) return false;
    if (std::fwrite(content.data(), 1, content.size(), replacement.stream()) != content.size()) {
        // The destructor closes and removes the incomplete file; the target stays untouched.
        return false;
    }
    return replacement.commit();
}

bool replaceFileContent(const std::filesystem::path& target, std::string_view content) {
    // Made without a clock, this rule never allows an exchange.
    WriteBackRule always;
    return replaceFileContent(target, content, always);
}

}  // namespace tessaly
