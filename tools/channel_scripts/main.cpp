// Writes the clear and merge scripts of every channel, under the names its
// profile gives them, from the templates with "@TAG@" in place of the tag;
// with --settings the commented Einstellungen.ini the installers leave.
// Usage: channel_scripts TEMPLATE_FOLDER OUT_FOLDER...
//        channel_scripts --settings FILE

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "channels/all_channels.h"
#include "common/file_replacement.h"
#include "common/utf8_path.h"
#include "grabber/settings_template.h"

namespace {

namespace fs = std::filesystem;

// Opens the template in binary mode, so its line endings reach the scripts unchanged. A file that
// cannot be opened throws, because an empty template would otherwise give empty scripts.
std::string readTemplate(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Works on its own copy of the text, so one loaded template serves every channel. Each search
// resumes behind the tag just inserted: in "a@TAG@b" with the tag "Morv" the match at 1 is
// replaced and the next search starts at 5. Inserted text is thus not searched again.
std::string withTag(std::string text, std::string_view tag) {
    constexpr std::string_view kPlaceholder = "@TAG@";
    for (auto at = text.find(kPlaceholder); at != std::string::npos;
         at = text.find(kPlaceholder, at + tag.size())) {
        text.replace(at, kPlaceholder.size(), tag);
    }
    return text;
}

void writeScript(const fs::path& path, const std::string& content) {
    if (!tessaly::replaceFileContent(path, content)) {
        throw std::runtime_error("cannot write " + tessaly::utf8FromPath(path));
    }
    // Mode 0755, set after the content is in place. A failure here throws as well and ends the run
    // through the handler in main.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

// Returns 2 for too few arguments, 1 for a failure reported on stderr and 0 on success.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: channel_scripts TEMPLATE_FOLDER OUT_FOLDER... | --settings FILE\n",
                   stderr);
        return 2;
    }
    try {
        if (std::string_view(argv[1]) == "--settings") {
            if (!tessaly::replaceFileContent(tessaly::pathFromUtf8(argv[2]),
                                             tessaly::settingsTemplate())) {
                throw std::runtime_error(std::string("cannot write ") + argv[2]);
            }
            return 0;
        }
        const fs::path templates = argv[1];
        // Both templates are read before the first output folder is made, so a missing template
        // leaves no partial output behind.
        const std::string clear = readTemplate(templates / "clear_parts.cmd.in");
        const std::string merge = readTemplate(templates / "merge_parts.cmd.in");
        for (int i = 2; i < argc; ++i) {
            const fs::path out = argv[i];
            // A folder that exists already is no error, so the tool can run repeatedly over the
            // same folders.
            fs::create_directories(out);
            for (const tessaly::ChannelProfile* profile : tessaly::kAllProfiles) {
                writeScript(out / tessaly::pathFromUtf8(tessaly::ClearScript(*profile)),
                            withTag(clear, profile->Tag));
                writeScript(out / tessaly::pathFromUtf8(profile->MergeScript),
                            withTag(merge, profile->Tag));
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "channel_scripts: %s\n", error.what());
        return 1;
    }
    return 0;
}
