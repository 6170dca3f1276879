#pragma once

#include <filesystem>
#include <string>

namespace tessaly {

// Synchronous fetch of one URL into a local file. The target is replaced only
// by a complete 2xx transfer; on any failure no file is left under that name
// (a pre-existing target is left alone). The result may be ignored: callers
// judge success by whether the target exists afterwards.
class Downloader {
public:
    virtual ~Downloader() = default;
    virtual bool download(const std::string& url, const std::filesystem::path& target) = 0;
};

}  // namespace tessaly
