#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"

// What Save writes and what makes it refuse: the fixed commit order and the
// four checks, over a snapshot of the controls keyed by settings field.
namespace sorvane::settings {

// The snapshot key of the start-at-login box, which has no settings field.
inline constexpr char kStartOnStartupKey[] = "start_on_startup";

// The settings fields Save assigns, in the order it assigns them.
const std::vector<QString>& COMMIT_KEYS();

// One hotkey row as Save checks it: the settings field and the row's label,
// in the order the messages name them.
struct HotkeyLabel {
    const char* key;
    const char* label;
};
extern const HotkeyLabel SAVE_HOTKEYS[11];

// Where the "animecards" voice source's link comes from, as the General
// tab's tip names it.
inline constexpr char kVoiceAudioLinkSource[] = "your Ultimate Yomitan account page";

// A refused save: the warning box's title and text.
struct Refusal {
    QString title;
    QString text;
    bool operator==(const Refusal&) const = default;
};

// The checks in order (invalid hotkeys, duplicates, GPU, audio link); the
// first that refuses. Keys absent from `values` are not checked.
std::optional<Refusal> check_entries(const core::Json& values, const std::function<bool()>& gpu_installed);

}  // namespace sorvane::settings
