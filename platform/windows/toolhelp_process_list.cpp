#include "platform/windows/toolhelp_process_list.h"

#include <windows.h>

#include <tlhelp32.h>  // after windows.h, which it needs

#include "platform/windows/wide_text.h"

namespace tessaly {

std::vector<std::string> ToolhelpProcessList::executableNames() const {
    std::vector<std::string> names;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        names.push_back(narrow(entry.szExeFile));
    }
    CloseHandle(snapshot);
    return names;
}

}  // namespace tessaly
