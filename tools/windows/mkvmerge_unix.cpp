// "mkvmerge.exe" for the tests and the demo under Wine, where Debian has no
// Windows MKVToolNix: runs the Linux mkvmerge with the same arguments in the
// same folder and ends with its exit status. Wine starts Unix programs
// through CreateProcessW but hands back no handle to wait on, so the shell
// that runs mkvmerge leaves its status in a file beside, which this waits
// for. Not for real Windows, where the user's own MKVToolNix is used.

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// One argument for a command line that is split by the Windows rules.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

int main() {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return 1;  // not Wine
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    char* unixFolder = unixName(folder);
    if (unixFolder == nullptr) return 1;
    // Unix file names are UTF-8.
    wchar_t wideFolder[4 * MAX_PATH];
    const int converted = MultiByteToWideChar(CP_UTF8, 0, unixFolder, -1, wideFolder, 4 * MAX_PATH);
    HeapFree(GetProcessHeap(), 0, unixFolder);
    if (converted == 0) return 1;

    // The status file appears whole (renamed into place) once mkvmerge ended.
    const std::wstring status = L".mkvmerge-" + std::to_wstring(GetCurrentProcessId());
    std::wstring command = L"/bin/sh -c \"cd \\\"$0\\\" && { mkvmerge \\\"$@\\\"; echo $? > " +
                           status + L".tmp; mv " + status + L".tmp " + status + L"; }\" ";
    command += quoted(wideFolder);
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) command += L" " + quoted(args[i]);
    LocalFree(args);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return 1;
    }
    // A bounded wait: mkvmerge takes minutes for a recording of many hours.
    for (int waited = 0; waited < 10 * 60 * 60; ++waited) {  // an hour
        std::ifstream file{std::filesystem::path(status)};
        int exitStatus = 0;
        if (file >> exitStatus) {
            file.close();
            DeleteFileW(status.c_str());
            return exitStatus;
        }
        Sleep(100);
    }
    return 2;
}
