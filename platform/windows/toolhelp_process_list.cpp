#include "platform/windows/toolhelp_process_list.h"

#include <windows.h>

#include <optional>
#include <string>

#include <tlhelp32.h>  // after windows.h, which it needs

#include "platform/windows/wide_text.h"

namespace tessaly {

namespace {

std::optional<std::wstring> fullImageName(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return std::nullopt;
    std::wstring name(MAX_PATH, L'\0');
    auto length = static_cast<DWORD>(name.size());
    const bool ok = QueryFullProcessImageNameW(process, 0, name.data(), &length) != 0;
    CloseHandle(process);
    if (!ok) return std::nullopt;
    name.resize(length);
    return name;
}

}  // namespace

std::vector<std::string> ToolhelpProcessList::executableNames() const {
    std::vector<std::string> names;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        names.push_back(narrow(fullImageName(entry.th32ProcessID).value_or(entry.szExeFile)));
    }
    CloseHandle(snapshot);
    return names;
}

}  // namespace tessaly
