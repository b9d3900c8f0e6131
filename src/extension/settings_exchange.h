#pragma once

#include <cstdint>
#include <optional>

#include "core/config.h"
#include "core/json.h"

// The extension's settings as one payload on the wire, and the extension's
// own changes to them.
namespace sorvane::extension {

using core::json_truth;

// A number written as an integer (3, not 3.0, 3e0, "3" or true); one past
// the signed range counts as its largest value.
std::optional<std::int64_t> json_integer(const core::Json& value);

// {"type", "enabled", "mode", "target_lang", "sites", "word_lookup_enabled",
// "word_lookup_modifier", "lookup_popup_scale", "conjugation_display"}, the
// values as stored.
core::Json settings_payload(const core::Config& cfg, const char* type);

// Applies the accepted members of an "update_settings" message to `cfg`;
// anything else is left as it is, without a word.
void apply_settings_update(core::Config& cfg, const core::Json& msg);

}  // namespace sorvane::extension
