#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "ports/message_log.h"

namespace tessaly {

// Appends to "Meldungen.txt" in `folder`, each line with date, time and
// `title`. A line that cannot be appended (a full disk, a folder that cannot
// be written) goes to `unlogged`, which shows it some other way.
class FileMessageLog final : public MessageLog {
public:
    using Unlogged = std::function<void(const std::string& text)>;
    FileMessageLog(std::filesystem::path folder, std::string title, Unlogged unlogged)
        : folder_(std::move(folder)), title_(std::move(title)), unlogged_(std::move(unlogged)) {}
    void append(const std::string& text) override;

private:
    std::filesystem::path folder_;
    std::string title_;
    Unlogged unlogged_;
};

}  // namespace tessaly
