// The Settings window, its form helpers and the Translation tab.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHoverEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <algorithm>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include "core/addons.h"
#include "core/config.h"
#include "core/paths.h"
#include "settings/click_lookup_tab.h"
#include "settings/general_tab.h"
#include "settings/install_card.h"
#include "settings/live_audio_tab.h"
#include "settings/settings_dialog.h"
#include "settings/settings_form.h"
#include "settings/translation_tab.h"
#include "settings/web_extension_tab.h"
#include "support/drawn_contrast.h"
#include "support/qt_printers.h"
#include "ui/theme.h"

using namespace sorvane;
using settings::SettingsDialog;

namespace {

// Nothing of the machine is asked: no engine is installed.
settings::SettingsServices quiet_services() {
    // Both answers are fixed, so the cards come out the same on every machine, whatever is
    // installed there.
    settings::SettingsServices s;
    s.paddle_installed = [] { return false; };
    s.offline_pairs = [] { return services::LanguagePairs{}; };
    return s;
}

}  // namespace

TEST(SettingsDialog, SizeFollowsTheMemoryWithinTheLimits) {
    struct Case {
        const char* name;
        // No value means that the record has no entry for this window at all, which is a different
        // case from a remembered size that is out of range.
        std::optional<QSize> remembered;
        QSize expected;
    } const cases[] = {
        {"none", std::nullopt, {500, 640}},
        {"too high", QSize(600, 1200), {600, 1000}},
        {"too narrow", QSize(300, 700), {500, 700}},
        {"within", QSize(900, 800), {900, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Config cfg;
        // The size is looked up under this key when the dialog is built, so it must be in the
        // record before the constructor runs.
        if (c.remembered) cfg.window_geometry.insert("settings_dialog", *c.remembered);
        SettingsDialog dialog(cfg, nullptr, {}, quiet_services());
        // Never so narrow that a tab title is cut or the tabs scroll.
        const int tabs_width = dialog.tabs()->tabBar()->sizeHint().width();
        const int narrowest = std::max(500, tabs_width);
        EXPECT_GE(dialog.minimumWidth(), narrowest);
        // Height has fixed limits, but the least width depends on how wide the tab titles are in
        // the current font. A remembered 300 becomes 500, or more where the titles need it, and a
        // height of 1200 becomes 1000.
        EXPECT_EQ(dialog.size(), QSize(std::max(c.expected.width(), dialog.minimumWidth()), c.expected.height()));
        // The narrowest allowed size is the hardest case for the tab bar. The dialog has to be
        // shown, since the layout gives the bar its real width only then.
        dialog.resize(dialog.minimumSize());
        dialog.show();
        EXPECT_GE(dialog.tabs()->tabBar()->width(), tabs_width);
        dialog.hide();
        EXPECT_EQ(dialog.minimumHeight(), 640);
        EXPECT_EQ(dialog.maximumHeight(), 1000);
    }
}

TEST(SettingsDialog, EightScrollingTabsAndTheButtonRow) {
    core::Config cfg;
    // The dialog works on this record and writes to it on closing, as the end of the test shows.
    // The record is declared first so that it outlives the dialog.
    SettingsDialog dialog(cfg, nullptr, {}, quiet_services());
    EXPECT_EQ(dialog.windowTitle(), "sorvane2 Settings");
    EXPECT_EQ(dialog.objectName(), "SorvaneDialog");
    QStringList titles;
    for (int i = 0; i < dialog.tabs()->count(); ++i) {
        titles << dialog.tabs()->tabText(i);
        // Every page has to be a scroll area, or the cast gives null and the ASSERT ends the test
        // before the pointer is used.
        auto* area = qobject_cast<QScrollArea*>(dialog.tabs()->widget(i));
        ASSERT_NE(area, nullptr);
        EXPECT_TRUE(area->widgetResizable());
        // With no sideways scroll bar and a resizable page, the content has to fit the width of
        // the window. Only the height may scroll.
        EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_EQ(area->frameShape(), QFrame::NoFrame);
    }
    EXPECT_EQ(titles, QStringList({"General", "OCR Capture", "Live Audio", "Translation", "Web Extension",
                                   "Batch Translate", "Hotkeys", "Anki"}));
    EXPECT_EQ(dialog.tabs()->currentIndex(), 0);
    // The page of the tab widget is the scroll area. The tab object itself sits one level further
    // in.
    auto* translation = qobject_cast<QScrollArea*>(dialog.tabs()->widget(3));
    EXPECT_EQ(translation->widget(), dialog.translation_tab());

    EXPECT_EQ(dialog.cancel_button()->text(), "Cancel");
    EXPECT_EQ(dialog.cancel_button()->objectName(), "DangerButton");
    // An auto-default button in a QDialog can be pressed by Enter. With that off, Enter in a field
    // cannot throw the user's changes away.
    EXPECT_FALSE(dialog.cancel_button()->autoDefault());
    EXPECT_EQ(dialog.save_button()->text(), "Save");
    EXPECT_EQ(dialog.save_button()->objectName(), "PrimaryButton");
    EXPECT_TRUE(dialog.save_button()->isEnabled());

    // Cancel closes as rejected; of the settings only the size is written.
    const core::Config before = cfg;
    dialog.show();
    QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(cfg.window_geometry.value("settings_dialog"), dialog.size());
    // The loop goes over the list of fields and not over names written out here, so a field added
    // later is compared too. The window sizes are skipped because closing is meant to change them.
    for (const core::ConfigField& f : core::config_fields()) {
        if (f.name == "window_geometry") continue;
        EXPECT_EQ(core::config_field_value(cfg, f.name), core::config_field_value(before, f.name))
            << f.name.toStdString();
    }
    // The size is not just put in the record: cancelling also writes the settings file.
    EXPECT_TRUE(QFile::exists(core::app_dir() + "/config.json"));
}

TEST(SettingsForm, FormAndHeaders) {
    QWidget page;
    QFormLayout* form = settings::new_form(&page);
    EXPECT_EQ(page.layout(), form);
    EXPECT_EQ(form->contentsMargins(), QMargins(4, 12, 4, 12));
    EXPECT_EQ(form->verticalSpacing(), 16);
    EXPECT_EQ(form->horizontalSpacing(), 16);

    // The third argument marks the first header of a form, which gets no space above it. Later
    // ones leave it out and get 8 pixels, as the rows below state.
    settings::section_header(form, "Capture mode", true);
    settings::section_header(form, "Visual novel");
    // Fatal on purpose: with fewer rows, itemAt would return null in the loop and the test would
    // crash instead of failing.
    ASSERT_EQ(form->rowCount(), 2);
    struct Row {
        const char* text;
        int top;
    } const rows[] = {{"CAPTURE MODE", 0}, {"VISUAL NOVEL", 8}};
    for (int i = 0; i < 2; ++i) {
        // A header takes both columns, so it is found under the spanning role and not as a label
        // or a field.
        auto* label = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::SpanningRole)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), rows[i].text);
        EXPECT_EQ(label->objectName(), "SectionHeader");
        EXPECT_EQ(label->contentsMargins(), QMargins(0, rows[i].top, 0, 0));
    }
}

TEST(SettingsForm, CombosAndTheSelectionRule) {
    QComboBox combo;
    // Without a second argument the minimum length is 18 characters. A later call on the same
    // combo replaces it, as the 30 below shows.
    settings::cap_combo_width(&combo);
    EXPECT_EQ(combo.sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
    EXPECT_EQ(combo.minimumContentsLength(), 18);
    settings::cap_combo_width(&combo, 30);
    EXPECT_EQ(combo.minimumContentsLength(), 30);

    settings::add_combo_item(&combo, "Top left", "top_left", "Where it starts");
    settings::add_combo_item(&combo, "Top right", "top_right");
    EXPECT_EQ(combo.itemData(0).toString(), "top_left");
    EXPECT_EQ(combo.itemData(0, Qt::ToolTipRole).toString(), "Where it starts");
    // Without a tooltip argument the role is left unset, which is not the same as an empty string
    // stored there.
    EXPECT_FALSE(combo.itemData(1, Qt::ToolTipRole).isValid());

    settings::select_combo_data(&combo, QString("top_right"));
    EXPECT_EQ(combo.currentIndex(), 1);
    // No entry has this value, so the choice goes back to the first one and does not stay at index
    // 1. The tabs show unknown stored values in the same way.
    settings::select_combo_data(&combo, QString("middle"));
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST(SettingsForm, DoubleClickResetsTheSliderToItsDefault) {
    // The default is passed at construction and is separate from the current value, which is why
    // range and value are still set by hand.
    settings::ResettableSlider slider(600);
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);
    slider.setRange(100, 2000);
    slider.setValue(600);
    QSignalSpy changes(&slider, &QSlider::valueChanged);
    QTest::mouseDClick(&slider, Qt::LeftButton);
    EXPECT_EQ(slider.value(), 600);
    EXPECT_EQ(changes.count(), 0);  // already at its default

    slider.setValue(1500);
    // Drops the signal of the move to 1500, so that what is counted next comes from the
    // double-click alone.
    changes.clear();
    QTest::mouseDClick(&slider, Qt::LeftButton);
    EXPECT_EQ(slider.value(), 600);
    // The slider goes from 1500 to 600 in one step. Listeners hear of the new value once and see
    // nothing in between.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toInt(), 600);
}

TEST(SettingsForm, ResetsAndTooltipsGiveTheShippedDefaultsNotTheStoredValues) {
    core::Config cfg;
    // Every stored value here differs from its default. If a reset or a tooltip took the stored
    // value instead, the checks below would tell the two apart.
    cfg.click_lookup_overlay_opacity = 40;
    cfg.live_audio_subtitle_scale = 150;
    cfg.live_audio_vad_silence_ms = 250;
    cfg.web_extension_lookup_popup_scale = 70;
    cfg.click_lookup_vn_refresh_interval_ms = 3000;
    cfg.click_lookup_vn_settle_delay_ms = 900;
    cfg.unload_idle_models_after_minutes = 30;
    SettingsDialog dialog(cfg, nullptr, {}, quiet_services());
    const struct {
        const char* name;
        settings::ResettableSlider* slider;
        int stored, shipped;
    } sliders[] = {
        {"overlay opacity", dialog.click_lookup_tab()->overlay_opacity, 40, 100},
        {"subtitle scale", dialog.live_audio_tab()->subtitle_scale, 150, 100},
        {"end of speech", dialog.live_audio_tab()->vad_silence, 250, 600},
        {"lookup popup scale", dialog.web_extension_tab()->web_ext_lookup_scale, 70, 100},
    };
    for (const auto& c : sliders) {
        // The stored value is checked before the double-click. Otherwise a slider that ignored the
        // record and opened at its default would pass the second check too.
        EXPECT_EQ(c.slider->value(), c.stored) << c.name;
        QTest::mouseDClick(c.slider, Qt::LeftButton);
        EXPECT_EQ(c.slider->value(), c.shipped) << c.name;
    }
    // The three number boxes hold 3000, 900 and 30 at this point, yet their tooltips still name
    // the defaults.
    EXPECT_TRUE(dialog.click_lookup_tab()->vn_refresh_interval->toolTip().endsWith("Default 1500ms."));
    EXPECT_TRUE(dialog.click_lookup_tab()->vn_settle_delay->toolTip().endsWith("Default 600ms."));
    EXPECT_TRUE(dialog.general_tab()->unload_idle_models_after->toolTip().endsWith("Default 15 min."));
}

TEST(TranslationTab, ANewRecordShowsDeepLAndEmptyFields) {
    core::Config cfg;
    SettingsDialog dialog(cfg, nullptr, {}, quiet_services());
    settings::TranslationTab* tab = dialog.translation_tab();
    EXPECT_EQ(tab->translate_engine->currentText(), "DeepL");
    EXPECT_EQ(tab->translate_engine->currentData().toString(), "deepl");
    EXPECT_TRUE(tab->deepl_free->isChecked());
    EXPECT_EQ(tab->deepl_free->text(), "Free tier account (api-free.deepl.com)");
    // Covers the keys and the custom engine's address and model, so a user with a new record sees
    // no made-up value in a field.
    for (QLineEdit* field : {tab->deepl_key, tab->google_translate_key, tab->custom_llm_base_url,
                             tab->custom_llm_model, tab->custom_llm_api_key})
        EXPECT_TRUE(field->text().isEmpty());
    // The three secrets are masked while typing. Address and model are left out here because they
    // are plain text and have a sample as placeholder.
    for (QLineEdit* key : {tab->deepl_key, tab->google_translate_key, tab->custom_llm_api_key}) {
        EXPECT_EQ(key->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(key->placeholderText().isEmpty());
    }
    EXPECT_EQ(tab->custom_llm_model->placeholderText(), "openai/gpt-4o");
    EXPECT_TRUE(tab->custom_llm_base_url->placeholderText().startsWith("https://"));
    EXPECT_TRUE(tab->custom_llm_base_url->placeholderText().endsWith("/api/v1"));

    // The four engines, each entry with its own tooltip; none on the combo.
    const QStringList texts = {"DeepL", "Google Cloud Translation", "Offline (on-device)",
                               "Custom (OpenAI-compatible)"};
    const QStringList values = {"deepl", "google", "offline", "custom"};
    // Checked first and fatally, so the loop below cannot read past the entries and report four
    // confusing failures.
    ASSERT_EQ(tab->translate_engine->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tab->translate_engine->itemText(i), texts[i]);
        EXPECT_EQ(tab->translate_engine->itemData(i).toString(), values[i]);
        EXPECT_FALSE(tab->translate_engine->itemData(i, Qt::ToolTipRole).toString().isEmpty());
    }
    // The tooltips belong to the entries. One on the combo as well would give the user a second
    // text that does not depend on the engine.
    EXPECT_TRUE(tab->translate_engine->toolTip().isEmpty());

    // Rows in order: engine, the two keys with the free-tier box between,
    // the offline card, then the three custom rows.
    auto* form = qobject_cast<QFormLayout*>(tab->layout());
    ASSERT_EQ(form->rowCount(), 8);
    // Rows count from 0, so the box is at 2 between the keys at 1 and 3, the card is at 4 and the
    // custom rows are 5 to 7. Box and card span both columns.
    EXPECT_EQ(form->itemAt(2, QFormLayout::SpanningRole)->widget(), tab->deepl_free);
    EXPECT_EQ(form->itemAt(4, QFormLayout::SpanningRole)->widget(), tab->offline_card->card());
    EXPECT_EQ(form->itemAt(7, QFormLayout::FieldRole)->widget(), tab->custom_llm_api_key);
}

TEST(TranslationTab, StoredValuesAndTheEngineChoice) {
    // Values are matched exactly. Custom with a capital is as unknown as papago, and both show
    // DeepL, the first entry.
    struct Case {
        const char* stored;
        const char* shown;
    } const cases[] = {
        {"google", "Google Cloud Translation"},
        {"offline", "Offline (on-device)"},  // installed or not
        {"custom", "Custom (OpenAI-compatible)"},
        {"", "DeepL"},
        {"papago", "DeepL"},
        {"Custom", "DeepL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        core::Config cfg;
        cfg.translate_engine = c.stored;
        cfg.deepl_api_key = "dk-1";
        // Set against the default, which is on, so that an unchecked box proves that the record
        // was read.
        cfg.deepl_free_tier = false;
        cfg.google_translate_api_key = "gk-2";
        cfg.custom_llm_base_url = "http://127.0.0.1:1234/v1";
        cfg.custom_llm_model = "local-model";
        cfg.custom_llm_api_key = "ck-3";
        // The fields of all engines are filled whichever one is chosen, so switching the engine in
        // the window does not hide or lose the keys of the others.
        SettingsDialog dialog(cfg, nullptr, {}, quiet_services());
        settings::TranslationTab* tab = dialog.translation_tab();
        EXPECT_EQ(tab->translate_engine->currentText(), c.shown);
        EXPECT_EQ(tab->deepl_key->text(), "dk-1");
        EXPECT_FALSE(tab->deepl_free->isChecked());
        EXPECT_EQ(tab->google_translate_key->text(), "gk-2");
        EXPECT_EQ(tab->custom_llm_base_url->text(), "http://127.0.0.1:1234/v1");
        EXPECT_EQ(tab->custom_llm_model->text(), "local-model");
        EXPECT_EQ(tab->custom_llm_api_key->text(), "ck-3");
        // Falling back changes what is shown and not the record: papago is still stored while the
        // combo says DeepL.
        EXPECT_EQ(cfg.translate_engine, c.stored);  // nothing written before Save
    }
}

namespace {

// One row of a combo's open list as drawn.
sorvane::testing::DrawnText row_look(QComboBox* combo, int row) {
    // The popup has to be open and laid out by now, since both the row's rectangle and the picture
    // are taken from the list as it stands.
    QAbstractItemView* view = combo->view();
    // The viewport is grabbed, not the whole view, because visualRect gives viewport coordinates.
    // With the view's frame in the picture the rectangle would be off.
    return sorvane::testing::drawn_text(view->viewport()->grab().toImage(),
                                        view->visualRect(combo->model()->index(row, 0)));
}

}  // namespace

TEST(SettingsDialog, ChoicesThisBuildLacksAreDrawnOffAndNeverHighlighted) {
    // The flags are shared by the process, so they are set here and not taken for granted. This
    // has to happen before the dialogs are built.
    for (const char* engine : {core::PADDLE_ENGINE, core::MANGA_OCR_ENGINE, core::OFFLINE_TRANSLATION_ENGINE,
                               core::SPEECH_ENGINE})
        core::set_engine_component(engine, false);
    for (const char* mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        // The mode is set first and then applied to the application, and the dialog is built after
        // both, so everything drawn belongs to one theme.
        ui::theme::set_mode(QString::fromLatin1(mode));
        ui::theme::apply_to_application(qApp);
        core::Config cfg;
        SettingsDialog dialog(cfg, nullptr, {}, quiet_services());
        dialog.show();
        // Each line pairs a choice that stays available with one that needs an absent engine, both
        // from the same combo. They are compared with each other and not with a fixed colour.
        const struct {
            QComboBox* combo;
            const char* live;
            const char* off;
        } rows[] = {
            {dialog.click_lookup_tab()->frozen_engine, "regular", "manga"},
            {dialog.click_lookup_tab()->frozen_engine, "regular", "paddle"},
            {dialog.click_lookup_tab()->live_engine, "regular", "paddle_fast"},
            {dialog.translation_tab()->translate_engine, "google", "offline"},
            {dialog.live_audio_tab()->exec_device, "cpu", "cuda"},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.off);
            // The values are turned into QString because the combo's data is compared as a
            // variant. A value that is not listed gives -1, which the ASSERT lines catch.
            const int live = r.combo->findData(QString(r.live));
            const int off = r.combo->findData(QString(r.off));
            ASSERT_GE(live, 0);
            ASSERT_GE(off, 0);
            // Gives the later check on the current row a known start.
            r.combo->setCurrentIndex(0);
            r.combo->showPopup();
            // Lets the popup finish its layout and painting. Without it the rectangles and the
            // picture could be those of a list not yet ready.
            QApplication::processEvents();
            // Both looks are taken before the pointer moves, so off_look is also the reference for
            // the hover check further down.
            const sorvane::testing::DrawnText live_look = row_look(r.combo, live), off_look = row_look(r.combo, off);
            // Muted, and quieter than a live choice, yet still readable.
            EXPECT_LT(off_look.contrast + 1.0, live_look.contrast)
                << off_look.ink.name().toStdString() << " against " << live_look.ink.name().toStdString();
            // Together with the margin of 1.0 this also sets a floor for the live choice: if the
            // muted one is at 3.0, the live one must be above 4.0.
            EXPECT_GE(off_look.contrast, 3.0);

            // The pointer over it neither highlights nor selects it.
            QAbstractItemView* view = r.combo->view();
            const QPoint at = view->visualRect(r.combo->model()->index(off, 0)).center();
            QTest::mouseMove(view->viewport(), at);
            // The hover event is sent by hand too, so the result does not depend on a window
            // system turning the mouse move into one. The old position is one pixel off, which
            // makes it a real move.
            QHoverEvent hover(QEvent::HoverMove, at, view->viewport()->mapToGlobal(at), at - QPoint(1, 1));
            QApplication::sendEvent(view->viewport(), &hover);
            QApplication::processEvents();
            // A highlighted row would have another background, so an equal fill means that it was
            // drawn as before.
            EXPECT_EQ(row_look(r.combo, off).fill, off_look.fill);
            // A combo's open list makes the row under the pointer current if it can be chosen.
            // Staying at 0 shows that the greyed row was passed over.
            EXPECT_EQ(view->currentIndex().row(), 0);
            // The same combo comes up again in the next row of the table, so its list is closed
            // before it is opened anew.
            r.combo->hidePopup();
        }
    }
    // Mode, palette and style sheet all belong to the application and would change how later tests
    // draw, so each of the three is put back.
    ui::theme::set_mode(QStringLiteral("dark"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    qApp->setStyleSheet({});
}

TEST(SettingsDialog, ChoicesThisBuildLacksAreGreyedWithTheReason) {
    const QString paddle = "Paddle OCR is not included in this build.";
    const QString manga = "Manga OCR is not included in this build.";
    const QString offline = "Offline translation is not included in this build.";
    // The same rows are checked with the engines absent and present. This shows that the greying
    // follows the flags and is not fixed for these entries.
    for (const bool in_build : {false, true}) {
        SCOPED_TRACE(in_build);
        for (const char* engine : {core::PADDLE_ENGINE, core::MANGA_OCR_ENGINE, core::OFFLINE_TRANSLATION_ENGINE})
            core::set_engine_component(engine, in_build);
        core::Config cfg;
        cfg.translate_engine = "offline";  // a saved choice still shows
        // Built inside the loop, after the flags are set, because the entries get their state when
        // the dialog fills its combos.
        SettingsDialog dialog(cfg, nullptr, {}, quiet_services());
        const struct {
            QComboBox* combo;
            const char* value;
            QString reason;
        } rows[] = {
            {dialog.click_lookup_tab()->frozen_engine, "manga", manga},
            {dialog.click_lookup_tab()->frozen_engine, "paddle", paddle},
            {dialog.click_lookup_tab()->frozen_engine, "paddle_fast", paddle},
            {dialog.click_lookup_tab()->live_engine, "paddle_fast", paddle},
            {dialog.translation_tab()->translate_engine, "offline", offline},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.value);
            const int index = row.combo->findData(QString(row.value));
            ASSERT_GE(index, 0);
            // A combo has no call that tells whether a single entry is enabled. The flag sits on
            // the item, which is why the standard item model is needed.
            const auto* model = qobject_cast<QStandardItemModel*>(row.combo->model());
            EXPECT_EQ(model->item(index)->isEnabled(), in_build);
            // One line covers both runs: without the engine the tooltip must be the reason, and
            // with it the tooltip must be something else.
            EXPECT_EQ(row.combo->itemData(index, Qt::ToolTipRole).toString() == row.reason, !in_build);
        }
        // Holds in both runs. A greyed entry cannot be picked by the user, but it can still be the
        // current one when it comes from the record.
        EXPECT_EQ(dialog.translation_tab()->translate_engine->currentData().toString(), "offline");
        // The system engine is always there.
        const auto* frozen = qobject_cast<QStandardItemModel*>(dialog.click_lookup_tab()->frozen_engine->model());
        EXPECT_TRUE(frozen->item(0)->isEnabled());
    }
    // The last pass left the engines present, so they are declared absent again for whatever test
    // runs next.
    for (const char* engine : {core::PADDLE_ENGINE, core::MANGA_OCR_ENGINE, core::OFFLINE_TRANSLATION_ENGINE})
        core::set_engine_component(engine, false);
}
