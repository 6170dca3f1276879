// Stands in for SCHTASKS: writes the arguments as it parsed them to
// "schtasks-args.txt" in its working folder, one a line in UTF-8. A task named
// "Vergangenheit" is refused as the real one refuses a time in the past: a
// German message on standard output, in the console's code page (the OEM
// code page when it has no console), exit code 1.

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <fstream>
#include <string>

#include "platform/windows/wide_text.h"

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::ofstream out("schtasks-args.txt", std::ios::binary);
    bool refused = false;
    for (int i = 1; i < count; ++i) {
        out << tessaly::narrow(args[i]) << '\n';
        refused = refused || std::wstring(args[i]) == L"Vergangenheit";
    }
    LocalFree(args);
    if (!refused) return 0;
    const std::string message = *tessaly::toCodePage(
        "FEHLER: Die Startzeit liegt in der Vergangenheit. \xc3\x9c"
        "berpr\xc3\xbc"
        "fen!\r\n",
        GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetOEMCP());
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), message.data(), static_cast<DWORD>(message.size()),
              &written, nullptr);
    return 1;
}
