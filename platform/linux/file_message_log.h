#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "ports/message_log.h"

namespace tessaly {

// Appends to "Meldungen.txt" in `folder`, each line with date, time and `title`.
class FileMessageLog final : public MessageLog {
public:
    FileMessageLog(std::filesystem::path folder, std::string title)
        : folder_(std::move(folder)), title_(std::move(title)) {}
    void append(const std::string& text) override;

private:
    std::filesystem::path folder_;
    std::string title_;
};

}  // namespace tessaly
