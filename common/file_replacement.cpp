#include "common/file_replacement.h"

#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tessaly {
namespace {

constexpr std::string_view kNameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Unlike mkstemp, open() applies the umask to 0666, so the renamed file
// looks like any other the program makes.
int createBeside(const std::filesystem::path& target, std::filesystem::path& name) {
    std::random_device seed;
    std::minstd_rand random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = target.string() + ".part-";
        for (int i = 0; i < 6; ++i) candidate += kNameChars[pick(random)];
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

FileReplacement::FileReplacement(std::filesystem::path target, std::size_t bufferSize)
    : target_(std::move(target)) {
    const int fd = createBeside(target_, path_);
    if (fd < 0) return;
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        ::close(fd);
        ::unlink(path_.c_str());
        return;
    }
    if (bufferSize > 0) std::setvbuf(stream_, nullptr, _IOFBF, bufferSize);
}

FileReplacement::~FileReplacement() {
    discard();
}

void FileReplacement::discard() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
    ::unlink(path_.c_str());
}

bool FileReplacement::commit() {
    if (stream_ == nullptr) return false;
    const bool written = std::ferror(stream_) == 0;
    const bool closed = std::fclose(std::exchange(stream_, nullptr)) == 0;
    if (written && closed && std::rename(path_.c_str(), target_.c_str()) == 0) return true;
    ::unlink(path_.c_str());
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
