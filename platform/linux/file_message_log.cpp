#include "platform/linux/file_message_log.h"

#include "common/message_log.h"

namespace tessaly {

void FileMessageLog::append(const std::string& text) {
    // A log that cannot be written must not end a recording.
    (void)appendMessageLog(folder_, title_, text);
}

}  // namespace tessaly
