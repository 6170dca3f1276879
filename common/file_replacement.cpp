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

std::FILE* createBeside(const std::filesystem::path& target, std::filesystem::path& name) {
    std::random_device seed;
    std::minstd_rand random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = target;
        candidate += ".part-";
        for (int i = 0; i < 6; ++i) candidate += kNameChars[pick(random)];
        bool exists = false;
        if (std::FILE* stream = createNewFile(candidate, exists)) {
            name = std::move(candidate);
            return stream;
        }
        if (!exists) return nullptr;
    }
    return nullptr;
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

FileReplacement::FileReplacement(std::filesystem::path target, std::size_t bufferSize)
    : target_(std::move(target)) {
    stream_ = createBeside(target_, path_);
    if (stream_ != nullptr && bufferSize > 0) std::setvbuf(stream_, nullptr, _IOFBF, bufferSize);
}

FileReplacement::~FileReplacement() {
    discard();
}

void FileReplacement::discard() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
    removeQuietly(path_);
}

bool FileReplacement::commit() {
    if (stream_ == nullptr) return false;
    const bool written = std::ferror(stream_) == 0;
    const bool closed = std::fclose(std::exchange(stream_, nullptr)) == 0;
    if (written && closed && moveFileOver(path_, target_)) return true;
    removeQuietly(path_);
    return false;
}

bool replaceFileContent(const std::filesystem::path& target, std::string_view content) {
    FileReplacement replacement(target);
    if (!replacement.isOpen()) return false;
    if (std::fwrite(content.data(), 1, content.size(), replacement.stream()) != content.size()) {
        return false;
    }
    return replacement.commit();
}

}  // namespace tessaly
