/*
 * Turns a download failure into one German log text by choosing a sentence for its kind and
 * inserting the address. The detail of the failure is added only where a sentence has room for it.
 * The certificate text names the settings entry to change, and the second function supplies a
 * detail that fits into that sentence.
 */
#include "common/failure_cause.h"

#include "common/settings.h"

namespace tessaly {

std::string failureCause(const DownloadFailure& failure) {
    using Kind = DownloadFailure::Kind;
    const std::string& url = failure.url;
    // Holds its own leading blank and brackets, so sentences can append it unconditionally: "abc"
    // becomes " (abc)", and an empty detail adds nothing.
    const std::string detail = failure.detail.empty() ? "" : " (" + failure.detail + ")";
    switch (failure.kind) {
        // The empty text tells the caller that there is nothing to log.
        case Kind::None:
            return {};
        case Kind::Refused:
            return "Die Verbindung zu " + url +
                   " wurde abgelehnt: unter dieser Adresse antwortet kein Server.";
        case Kind::Unreachable:
            return url + " ist nicht erreichbar: kein Netz oder kein Weg zum Server.";
        case Kind::NoConnection:
            return "Zu " + url +
                   " kommt keine Verbindung zustande: dort antwortet kein Server, oder er ist "
                   "nicht "
                   "erreichbar.";
        case Kind::UnknownHost:
            return "Der Rechnername in " + url + " ist unbekannt.";
        case Kind::Untrusted:
            // File name, section and key come from the settings constants, so the advice follows
            // them when they are renamed.
            return "Das Zertifikat von " + url +
                   " ist nicht vertrauenswürdig: es stammt von keiner Stelle, der dieser Rechner "
                   "vertraut. Um ihm zu vertrauen, in " +
                   std::string(kSettingsFileName) + " unter [" + std::string(kGeneralSection) +
                   "] " + std::string(kCertificateFileKey) +
                   "= die PEM-Datei des Zertifikats (oder seiner Zertifizierungsstelle) eintragen" +
                   detail + ".";
        case Kind::Expired:
            return "Das Zertifikat von " + url + " ist abgelaufen oder noch nicht gültig.";
        case Kind::WrongName:
            return "Das Zertifikat von " + url + " gilt nicht für diesen Rechnernamen.";
        case Kind::TlsHandshake:
            return "Die verschlüsselte Verbindung (TLS) zu " + url + " kam nicht zustande" +
                   detail + ".";
        case Kind::ProxyLogin:
            return "Der Proxy verlangt eine Anmeldung, bevor er " + url + " lädt.";
        case Kind::Timeout:
            return url + " hat nicht rechtzeitig geantwortet (Zeitüberschreitung).";
        case Kind::Dropped:
            return "Die Verbindung zu " + url + " brach ab, bevor die Antwort vollständig war.";
        case Kind::HttpStatus:
            // The only kind that uses `status`: 404 ends the sentence with "HTTP-Status 404."
            return url + " antwortete mit dem HTTP-Status " + std::to_string(failure.status) + ".";
        case Kind::TooLarge:
            return "Die Antwort von " + url + " ist größer als erlaubt.";
        case Kind::NotWritten:
            return "Die Antwort von " + url + " konnte nicht gespeichert werden.";
        // Leaves the switch for the general sentence below, which also covers a value that no case
        // names. The switch has no default, so compilers can warn when a new kind is added without
        // a case.
        case Kind::Other:
            break;
    }
    return url + " konnte nicht geladen werden" + detail + ".";
}

// Without a full stop, because failureCause puts a detail in brackets inside its sentence and ends
// that sentence itself.
std::string unreadableCertificateFile(const std::string& file) {
    return std::string(kCertificateFileKey) + " \"" + file + "\" kann nicht gelesen werden";
}

}  // namespace tessaly
