#pragma once

// A window over a settings file in a temporary folder, with the credential
// store in memory and every message box recorded instead of shown.

#include "app/settings/credential_store.h"
#include "app/settings/settings_file.h"
#include "app/state/folder_follow.h"
#include "app/window/button_bar.h"
#include "app/window/header_bar.h"
#include "app/window/preview_pane.h"
#include "app/window/results_pane.h"
#include "app/window/search_bar.h"
#include "app/window/status_bar.h"
#include "app/window/tolvaris_gui.h"
#include "qt_print.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tolvaris::testing {

struct RecordedMessage {
    MessageKind kind;
    QString title;
    QString text;
};

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_dir_.isValid()); }
    void TearDown() override {
        gui_ = nullptr;
        window_.reset();
    }

    [[nodiscard]] QString settings_path() const {
        return temp_dir_.filePath(QStringLiteral("tolvaris_settings.json"));
    }

    void write_settings(const SettingsMap& settings) const {
        ASSERT_TRUE(write_settings_file(settings_path(), settings));
    }

    [[nodiscard]] SettingsMap read_settings() const { return load_settings_file(settings_path()); }

    // Builds the window; the settings file is whatever the test wrote.
    tolvarisGUI& start() {
        window_ = std::make_unique<QMainWindow>();
        GuiOptions options;
        options.settings_path = settings_path();
        options.credentials = credentials_;
        gui_ = new tolvarisGUI(window_.get(), options);
        gui_->message_hook = [this](MessageKind kind, const QString& title, const QString& text) {
            messages_.push_back({kind, title, text});
        };
        gui_->question_hook = [this](const QString& title, const QString& text) {
            questions_.push_back({MessageKind::info, title, text});
            return question_answer_;
        };
        // Opening a stored folder first stores what changed while it was closed.
        wait_until([this] { return !gui_->folder_follow().updating(); });
        return *gui_;
    }

    // Runs the event loop until `done` holds or `timeout_ms` passes.
    static bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000) {
        QDeadlineTimer deadline(timeout_ms);
        while (!done()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QTemporaryDir temp_dir_;
    std::shared_ptr<CredentialStore> credentials_ = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<QMainWindow> window_;
    tolvarisGUI* gui_ = nullptr; // owned by window
    std::vector<RecordedMessage> messages_;
    std::vector<RecordedMessage> questions_; // every question asked
    bool question_answer_ = false;           // what the user answers
};

} // namespace tolvaris::testing
