#pragma once

#include "core/error.h"
#include "core/json.h"
#include "core/ordered_map.h"

#include <QSize>
#include <QString>
#include <map>
#include <vector>

namespace sorvane::core {

// Site keys of the two video-streaming sites whose live chat the browser
// extension translates; the same texts in settings, the extension link and
// its settings file.
inline constexpr const char* kTwitchSiteKey = "twitch.tv";
inline constexpr const char* kYoutubeSiteKey = "youtube.com";

class ConfigError : public Error {
public:
    using Error::Error;
};

// The settings file is there and readable but holds no settings object (cut
// short, binary, another encoding, a number out of range).
class ConfigDamagedError : public ConfigError {
public:
    using ConfigError::ConfigError;
};

// Anki note field that receives each part of a saved word; empty: not written.
struct AnkiFieldMap {
    QString word;
    QString word_furigana;
    QString word_audio;
    QString reading;
    QString pos;
    QString meaning;
    QString sentence;
    QString sentence_reading;
    QString sentence_kana;
    QString sentence_audio;
    QString sentence_translation;
    QString notes;

    // The twelve field names in order.
    static const std::vector<QString>& field_names();
    QString* field(const QString& name);
    const QString* field(const QString& name) const;

    bool operator==(const AnkiFieldMap&) const = default;
};

// The settings record. Fields are read and assigned directly; `save` writes
// the whole record to config.json.
struct Config {
    QString deepl_api_key;
    bool deepl_free_tier = true;
    QString google_translate_api_key;
    QString translate_engine = QStringLiteral("deepl");
    QString custom_llm_base_url;
    QString custom_llm_api_key;
    QString custom_llm_model;
    QString anki_deck = QStringLiteral("Default");
    QString anki_note_type = QStringLiteral("Basic");
    AnkiFieldMap anki_fields;
    int popup_offset_x = 20;
    int popup_offset_y = 20;
    bool auto_popup_enabled = true;
    QString hotkey_auto_popup_toggle = QStringLiteral("Ctrl+Alt+F9");
    QString hotkey_dictionary = QStringLiteral("Ctrl+Alt+J");
    QString hotkey_history = QStringLiteral("Ctrl+Alt+H");
    QString hotkey_settings = QStringLiteral("Ctrl+Alt+P");
    QString hotkey_click_lookup = QStringLiteral("Ctrl+Alt+L");
    QString hotkey_quick_translate = QStringLiteral("Ctrl+Alt+Q");
    QString hotkey_reading_assist = QStringLiteral("Ctrl+Alt+R");
    QString quick_translate_target_lang = QStringLiteral("en");
    QString click_lookup_mode = QStringLiteral("dictionary");
    QString click_lookup_freeze_mode = QStringLiteral("frozen");
    bool click_lookup_auto_save = false;
    QString click_lookup_live_engine = QStringLiteral("regular");
    QString click_lookup_frozen_engine = QStringLiteral("regular");
    QString click_lookup_attached_process;
    QString hotkey_ocr_scan = QStringLiteral("Ctrl+Alt+F7");
    QString hotkey_ocr_clear = QStringLiteral("Ctrl+Alt+F8");
    QString hotkey_click_lookup_toggle_mode = QStringLiteral("Ctrl+Alt+F6");
    bool click_lookup_vn_auto_refresh = true;
    int click_lookup_vn_refresh_interval_ms = 1500;
    int click_lookup_vn_settle_delay_ms = 600;
    QString click_lookup_vn_translation_position = QStringLiteral("below");
    bool hide_overlays_from_capture = true;
    int click_lookup_overlay_opacity = 100;
    QString click_lookup_toolbar_position = QStringLiteral("top_left");
    bool auto_save_to_words = false;
    QString tts_voice_id;
    QString tts_source = QStringLiteral("jpod101");
    QString voice_audio_animecards_url;
    QString conjugation_display = QStringLiteral("core");
    QString hotkey_live_audio = QStringLiteral("Ctrl+Alt+T");
    QString live_audio_device_name;
    QString live_audio_mode = QStringLiteral("segmented");
    QString live_audio_model_size = QStringLiteral("small");
    QString live_audio_device = QStringLiteral("cpu");
    int live_audio_vad_silence_ms = 600;
    int live_audio_max_segment_seconds = 30;
    double live_audio_streaming_interval_s = 1.0;
    int live_audio_max_window_seconds = 20;
    QString live_audio_overlay_screen;
    QString live_audio_subtitle_position = QStringLiteral("bottom");
    int live_audio_subtitle_scale = 100;
    QString history_window_tab = QStringLiteral("translation");
    QString search_window_tab = QStringLiteral("search");
    QString theme = QStringLiteral("dark");
    bool web_extension_enabled = false;
    int web_extension_port = 8420;
    QString web_extension_token = new_pairing_code();
    QString web_extension_mode = QStringLiteral("toggle");
    QString web_extension_target_lang = QStringLiteral("en");
    OrderedMap<bool> web_extension_sites{{QString::fromLatin1(kTwitchSiteKey), true},
                                         {QString::fromLatin1(kYoutubeSiteKey), true}};
    bool web_extension_word_lookup_enabled = false;
    QString web_extension_word_lookup_modifier = QStringLiteral("shift");
    int web_extension_lookup_popup_scale = 100;
    QString dashboard_url = default_dashboard_url_value();
    QString dashboard_sync_token;
    QString desktop_auth_token;
    Json desktop_profile_cache = Json::object();
    QString desktop_profile_cached_at;
    OrderedMap<QSize> window_geometry;
    bool unload_idle_models_enabled = true;
    int unload_idle_models_after_minutes = 15;

    // Reads config.json, creating it with defaults when missing. Throws
    // ConfigDamagedError when it cannot be parsed, ConfigError when it
    // cannot be read.
    static Config load();
    // Renames a damaged or unreadable config.json (a folder too) to
    // "config.json.damaged-<time>" beside it, so the next load starts from
    // defaults and nothing is lost; returns the new path. Throws ConfigError
    // when it cannot be moved.
    static QString set_aside_damaged_file();
    // Whether there is something at the settings path and its folder lets
    // set_aside_damaged_file() move it.
    static bool can_set_aside_file();
    // Writes the whole record atomically. Throws ConfigError on failure; the
    // file on disk is then unchanged.
    void save() const;

    // The record as the file holds it (secrets protected).
    Json to_json() const;

    // 16 lowercase hex digits from the system's secure random source.
    static QString new_pairing_code();

private:
    static QString default_dashboard_url_value();
    // Secrets that could not be decrypted at load, by field name, as stored:
    // written back unchanged while the field stays empty.
    std::map<QString, QString> undecryptable_secrets_;

    friend struct ConfigAccess;
};

// The field table: names, kinds and generic access, for code that works on
// settings by name (settings exchange, import/export, dialogs).
enum class ConfigFieldKind { Text, Secret, Bool, Int, Real, AnkiFields, BoolMap, JsonMap, SizeMap };

struct ConfigField {
    QString name;
    ConfigFieldKind kind;
};

const std::vector<ConfigField>& config_fields();
const ConfigField* find_config_field(const QString& name);

// A field's value as JSON, secrets in the clear; null for an unknown name.
Json config_field_value(const Config& cfg, const QString& name);
// Sets a field from JSON; false (field unchanged) when the name is unknown
// or the value is not of the field's type.
bool set_config_field(Config& cfg, const QString& name, const Json& value);

}  // namespace sorvane::core
