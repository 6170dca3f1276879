#include "platform/shared/file_message_log.h"

#include "common/message_log.h"

namespace tessaly {

void FileMessageLog::append(const std::string& text) {
    // A log that cannot be written must not end a recording, nor lose what it says.
    if (!appendMessageLog(folder_, title_, text) && unlogged_) unlogged_(text);
}

}  // namespace tessaly
