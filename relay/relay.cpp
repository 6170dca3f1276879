#include "relay/relay.h"

#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "common/command_line.h"
#include "common/utf8_path.h"

namespace tessaly {

namespace {

// The name the line shows for an error's type.
std::string typeName(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "EOutOfMemory";
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr) {
        return "EInOutError";
    }
    if (dynamic_cast<const std::system_error*>(&error) != nullptr) return "EOSError";
    return "Exception";
}

}  // namespace

int runRelay(const std::vector<std::string>& args, const std::string& installDir, Shell& shell,
             std::ostream& out) {
    try {
        const std::string params = argOrEmpty(args, 1) + " " + argOrEmpty(args, 2);
        const std::string program = installDir + argOrEmpty(args, 0) + ".exe";
        const std::error_code failed = shell.open(program, params, pathFromUtf8(installDir));
        // Nobody watches a planned start: a recorder that is not there must
        // leave a line, or the recording silently never happens.
        if (failed == std::errc::no_such_file_or_directory) {
            throw std::runtime_error("Das Aufnahmeprogramm \"" + program +
                                     "\" gibt es nicht; die geplante Aufnahme unterbleibt.");
        }
        if (failed) throw std::system_error(failed, program + " kann nicht gestartet werden");
    } catch (const std::exception& error) {
        out << typeName(error) << ": " << error.what() << std::endl;
    } catch (...) {
        out << "Exception: Unbekannter Fehler" << std::endl;
    }
    return 0;
}

}  // namespace tessaly
