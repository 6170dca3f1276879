// The layers of the tree, checked: each folder includes only what the
// README's dependency rules allow it, so a stray include fails a test instead
// of slowly joining what should stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Whether a file belongs to a folder: its path below the checkout starts with it.
bool under(const std::string& file, std::string_view folder) {
    return file.starts_with(folder) && file.size() > folder.size() && file[folder.size()] == '/';
}

struct Layer {
    std::string_view name;
    // The folders whose files are this layer; a front-end's folder below a
    // core folder is its own layer and listed before it.
    std::vector<std::string_view> folders;
    // The project folders its files may include.
    std::vector<std::string_view> mayInclude;
    // Whether it may include headers beyond the C++ standard library
    // (a toolkit, the system's API).
    bool systemHeaders = false;
};

// The dependency rules of the README, as data. Mains (main.cpp) join a
// front-end to the system's ports and are the one place that may include
// everything; tools/, bench/ and tests/ are not layers of the programs.
const std::vector<Layer>& layers() {
    static const std::vector<Layer> kLayers = {
        {"ports", {"ports"}, {"ports"}},
        {"common", {"common"}, {"common", "ports"}},
        {"channels", {"channels"}, {"channels"}},
        {"front-ends",
         {"ui", "grabber/qt", "grabber/win32", "status/qt", "status/win32"},
         {"ui", "grabber", "status", "common", "ports", "channels", "platform"},
         true},
        {"grabber", {"grabber"}, {"grabber", "common", "ports", "channels"}},
        {"status", {"status"}, {"status", "common", "ports", "channels"}},
        {"relay", {"relay"}, {"relay", "common", "ports"}},
        {"platform", {"platform"}, {"platform", "common", "ports", "channels"}, true},
    };
    return kLayers;
}

const Layer* layerOf(const std::string& file) {
    for (const Layer& layer : layers()) {
        for (std::string_view folder : layer.folders) {
            if (under(file, folder)) return &layer;
        }
    }
    return nullptr;
}

// The headers of the C++ standard library (and the C headers it carries as <cname>).
bool standardHeader(const std::string& name) {
    static const std::set<std::string, std::less<>> kStandard = {
        "algorithm",
        "any",
        "array",
        "atomic",
        "barrier",
        "bit",
        "bitset",
        "cassert",
        "cctype",
        "cerrno",
        "cfloat",
        "charconv",
        "chrono",
        "cinttypes",
        "climits",
        "clocale",
        "cmath",
        "codecvt",
        "compare",
        "complex",
        "concepts",
        "condition_variable",
        "coroutine",
        "csignal",
        "cstdarg",
        "cstddef",
        "cstdint",
        "cstdio",
        "cstdlib",
        "cstring",
        "ctime",
        "cuchar",
        "cwchar",
        "cwctype",
        "deque",
        "exception",
        "execution",
        "expected",
        "filesystem",
        "format",
        "forward_list",
        "fstream",
        "functional",
        "future",
        "initializer_list",
        "iomanip",
        "ios",
        "iosfwd",
        "iostream",
        "istream",
        "iterator",
        "latch",
        "limits",
        "list",
        "locale",
        "map",
        "memory",
        "memory_resource",
        "mutex",
        "new",
        "numbers",
        "numeric",
        "optional",
        "ostream",
        "queue",
        "random",
        "ranges",
        "ratio",
        "regex",
        "scoped_allocator",
        "semaphore",
        "set",
        "shared_mutex",
        "source_location",
        "span",
        "sstream",
        "stack",
        "stdexcept",
        "stop_token",
        "streambuf",
        "string",
        "string_view",
        "syncstream",
        "system_error",
        "thread",
        "tuple",
        "type_traits",
        "typeindex",
        "typeinfo",
        "unordered_map",
        "unordered_set",
        "utility",
        "valarray",
        "variant",
        "vector",
        "version",
    };
    return kStandard.contains(name);
}

struct Finding {
    std::string where;  // "grabber/x.cpp:12"
    std::string what;
};

// Every include and platform switch of the programs' sources that breaks a rule.
std::vector<Finding> findings(const fs::path& root) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    static const std::regex kPlatformSwitch(R"(^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b_WIN32\b)");
    std::vector<Finding> found;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        // Build trees and hidden folders inside the checkout are no sources.
        if (it->is_directory() && (name.starts_with("build") || name.starts_with("."))) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        const std::string file = path.lexically_relative(root).generic_string();
        const bool isMain = path.filename() == "main.cpp";
        const Layer* layer = isMain ? nullptr : layerOf(file);
        std::ifstream in(path);
        int lineNumber = 0;
        for (std::string line; std::getline(in, line);) {
            ++lineNumber;
            const std::string where = file + ":" + std::to_string(lineNumber);
            std::smatch match;
            if (std::regex_search(line, kPlatformSwitch) && !under(file, "platform")) {
                found.push_back({where, "switches on _WIN32 outside platform/: " + line});
            }
            if (layer == nullptr || !std::regex_search(line, match, kInclude)) continue;
            const std::string header = match[2];
            if (match[1] == "<") {
                if (!layer->systemHeaders && !standardHeader(header)) {
                    found.push_back({where, std::string(layer->name) + " includes <" + header +
                                                ">, which is not the standard library"});
                }
                continue;
            }
            const std::string folder = header.substr(0, header.find('/'));
            const auto& allowed = layer->mayInclude;
            if (std::find(allowed.begin(), allowed.end(), folder) == allowed.end()) {
                found.push_back({where, std::string(layer->name) + " includes \"" + header +
                                            "\", but may include only its own and the layers "
                                            "the dependency rules name"});
            }
        }
    }
    return found;
}

TEST(Layers, EveryIncludeKeepsTheDependencyRules) {
    const std::vector<Finding> found = findings(TESSALY_SOURCE_DIR);
    for (const Finding& finding : found) ADD_FAILURE() << finding.where << ": " << finding.what;
}

TEST(Layers, TheCheckSeesABrokenRule) {
    // A checkout of one file per kind of fault: the check must find each.
    const fs::path root = fs::temp_directory_path() / "tessaly-layers-test";
    fs::remove_all(root);
    const auto write = [&root](const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("channels/morv.h", "#include \"ports/system_facts.h\"\n");
    write("common/ini_file.cpp", "#include <QString>\n#include \"common/ascii.h\"\n");
    write("ports/clock.h", "#include \"common/local_time.h\"\n#include <chrono>\n");
    write("grabber/engine.cpp", "#ifdef _WIN32\n#endif\n");
    write("grabber/qt/main_window.cpp", "#include <QWidget>\n#include \"platform/x.h\"\n");
    write("grabber/qt/main.cpp", "#include \"tools/anything.h\"\n");
    std::vector<std::string> where;
    for (const Finding& finding : findings(root)) where.push_back(finding.where);
    fs::remove_all(root);
    EXPECT_EQ(where, (std::vector<std::string>{"channels/morv.h:1", "common/ini_file.cpp:1",
                                               "grabber/engine.cpp:1", "ports/clock.h:1"}));
}

}  // namespace
