/*
 * Builds the text of a settings file in which each key is commented out, so it changes nothing
 * until a user removes a semicolon. The explanations come first, then one section per entry of
 * kAllProfiles, then the general section. Tags, limits and example addresses come from the same
 * profiles, constants and channelAddresses function that are declared elsewhere, so a new profile
 * appears here without an edit.
 */
#include "grabber/settings_template.h"

#include <string_view>

#include "channels/all_channels.h"
#include "common/settings.h"
#include "grabber/channel_addresses.h"

namespace tessaly {

namespace {

// The ending "example" is reserved and belongs to no real server. The slash at the end matters if
// names are appended to the root.
constexpr std::string_view kExampleRoot = "https://server.example/";

}  // namespace

std::string settingsTemplate() {
    std::string text;
    // Appends to `text` by reference and ends each line in CR LF. The content is copied during the
    // call, so passing a temporary string is fine.
    const auto line = [&text](std::string_view content) {
        text += content;
        text += "\r\n";
    };
    line("; Einstellungen von Tessaly: woher die Aufnahmeprogramme aufnehmen.");
    line(";");
    line("; Eine Zeile, die mit \";\" beginnt, gilt nicht. Für einen Sender das \";\" vor");
    line("; StreamBase entfernen und die Adresse seines Servers eintragen. Solange kein");
    line("; Schlüssel gilt, nehmen die Programme vom Kanalsimulator auf " + simulatorRoot() +
         " auf,");
    line("; der nur zum Ausprobieren läuft (siehe README.md).");
    line(";");
    line("; StreamBase   die Adresse der Playlists des Senders, mit \"/\" am Ende: der Name");
    line(";              der Playlist einer Auflösung wird angehängt.");
    // Collects the tags of the counter-suffix profiles, as in "A, B", because SegmentBase is
    // explained as theirs alone. It has to be complete before the line that inserts it.
    std::string counted;
    for (const ChannelProfile* profile : kAllProfiles) {
        if (profile->SegmentStepping != Stepping::CounterSuffix) continue;
        counted += (counted.empty() ? "" : ", ") + std::string(profile->Tag);
    }
    line("; SegmentBase  (nur " + counted + ") die Adresse der Teile ohne ihre laufende Nummer.");
    line("; PauseSeconds eine kürzere Pause an der Live-Kante, nur für Tests.");
    for (const ChannelProfile* profile : kAllProfiles) {
        const StreamSettings example = channelAddresses(*profile, kExampleRoot);
        line("");
        line("[" + std::string(profile->Tag) + "]");
        line(";StreamBase=" + example.streamBase);
        // An empty segment base means the key is left out of that section.
        if (!example.segmentBase.empty()) line(";SegmentBase=" + example.segmentBase);
    }
    line("");
    line("[" + std::string(kGeneralSection) + "]");
    line("; Eine Datei, deren Abruf vor jeder Aufnahme zeigt, dass die Verbindung steht.");
    // The example comes from the first profile, so kAllProfiles must not be empty.
    line(";ProbeUrl=" + channelAddresses(*kAllProfiles.front(), kExampleRoot).probeUrl);
    // The limit and the default are inserted from their constants, which keeps the help text in
    // step with them.
    line("; Wie viele Teile ein Programm beim Aufholen zugleich lädt (1 bis " +
         std::to_string(kMaxParallelDownloads) + ").");
    line(";ParallelDownloads=" + std::to_string(kDefaultParallelDownloads));
    line("; Eine Zertifikatsdatei (PEM), der zusätzlich zu denen des Systems vertraut wird,");
    line("; etwa für einen Server mit selbst ausgestelltem Zertifikat; ein Name ohne Pfad");
    line("; liegt neben dieser Datei. Die Windows-Programme vertrauen nur dem Speicher des");
    line("; Systems: dort die Datei mit certutil -user -addstore Root Datei.pem aufnehmen.");
    line(";" + std::string(kCertificateFileKey) + "=eigener Server.pem");
    return text;
}

}  // namespace tessaly
