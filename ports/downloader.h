#pragma once

#include <filesystem>
#include <string>

namespace tessaly {

// Synchronous fetch of one URL into a local file. The target is replaced only
// by a complete 2xx transfer; on any failure no file is left under that name
// (a pre-existing target is left alone). True only when this call wrote the
// target. While it runs the body goes to "<target>.part-XXXXXX" beside the
// target; a killed program can leave such a file behind.
class Downloader {
public:
    virtual ~Downloader() = default;
    virtual bool download(const std::string& url, const std::filesystem::path& target) = 0;
};

}  // namespace tessaly
