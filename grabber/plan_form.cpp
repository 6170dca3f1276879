#include "grabber/plan_form.h"

#include <utility>

#include "common/file_replacement.h"
#include "common/local_time.h"
#include "grabber/planner_command.h"

namespace tessaly {

namespace {

constexpr std::uint16_t kVkBack = 8;
constexpr std::uint16_t kVkDelete = 46;
constexpr const char* kBatchFile = "AP.cmd";

// Characters, not bytes: a UTF-8 continuation byte starts no character.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

PlanDate localToday() {
    const LocalMinute now = localNow();
    return {now.year, now.month, now.day};
}

PlanForm::PlanForm(const ChannelProfile& profile, RecordingFolder& folder, MessageBox& messageBox,
                   std::string installFolder, std::function<PlanDate()> today)
    : profile_(profile),
      folder_(folder),
      messageBox_(messageBox),
      installFolder_(std::move(installFolder)),
      today_(std::move(today)) {
    for (const Resolution& r : profile.Resolutions) Res.items.emplace_back(r.ResolutionText);
    Res.text = std::string(profile.DefaultResolution);
    if (profile.PlanResInitialIndex >= 0) setResItemIndex(profile.PlanResInitialIndex);
    FormCreate();
}

void PlanForm::FormCreate() {
    Cal = today_();
}

bool PlanForm::TimeKeyUp(std::uint16_t key) {
    if (!profile_.TimeAddsColon) return false;
    if (characterCount(Time) != 2 || key == kVkBack || key == kVkDelete) return false;
    Time += ":";
    TimeCaret = 3;
    return true;
}

void PlanForm::setResItemIndex(int index) {
    if (index >= 0 && index < static_cast<int>(Res.items.size())) {
        Res.itemIndex = index;
        Res.text = Res.items[static_cast<std::size_t>(index)];
    } else {
        Res.itemIndex = -1;
        Res.text.clear();
    }
}

void PlanForm::setResText(std::string text) {
    Res.text = std::move(text);
    Res.itemIndex = -1;
    for (std::size_t i = 0; i < Res.items.size(); ++i) {
        if (Res.items[i] == Res.text) {
            Res.itemIndex = static_cast<int>(i);
            break;
        }
    }
}

void PlanForm::Button1Click() {
    Memo1.clear();
    const PlanCommandFields fields{
        .taskName = TaskName,
        .day = Cal.day,
        .month = Cal.month,
        .year = Cal.year,
        .time = Time,
        .installFolder = installFolder_,
        .tag = profile_.Tag,
        .minutes = Minutes,
        .resIndex = Res.itemIndex,
    };
    // A field that would change what the shell does with the command is
    // refused before anything is written or run.
    if (!planFieldsSafe(fields)) {
        messageBox_.show("Fehler!");
        return;
    }
    Memo1 = buildPlanCommand(fields);
    if (!replaceFileContent(folder_ / kBatchFile, Memo1)) {
        messageBox_.show("Fehler!");
        return;
    }
    folder_.open(kBatchFile, "");
}

}  // namespace tessaly
