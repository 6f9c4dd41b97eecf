// The Word actions inside the real window: its buttons, its search box and
// results list, its title and status line, over an in-memory Word.

#include "app_fixture.h"

#include "app/output/word_actions.h"
#include "app/output/word_doc_dialog.h"
#include "app/window/button_bar.h"
#include "app/window/results_pane.h"
#include "app/window/search_bar.h"
#include "in_memory_word.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace tolvaris::testing {
namespace {

class WordWindow : public AppFixture {
protected:
    // The window over `automation`, or over this platform's automation when null.
    tolvarisGUI& start_with(std::shared_ptr<WordAutomation> automation) {
        window_ = std::make_unique<QMainWindow>();
        GuiOptions options;
        options.settings_path = settings_path();
        options.credentials = credentials_;
        options.word_automation = std::move(automation);
        gui_ = new tolvarisGUI(window_.get(), options);
        gui_->message_hook = [this](MessageKind kind, const QString& title, const QString& text) {
            messages_.push_back({kind, title, text});
        };
        return *gui_;
    }

    void select_card(tolvarisGUI& app) {
        SearchResult card;
        card.display_header = QStringLiteral("Tag");
        card.citation_text = QStringLiteral("Smith 19");
        card.citation_md = QStringLiteral("**Smith 19**");
        card.full_section_text = QStringLiteral("#### Tag\n\n**Smith 19**\n\nbody\n");
        app.search().selected_result = card;
        app.search().selected_index = 0;
        app._refresh_action_buttons();
    }

    void show_active() {
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    std::shared_ptr<InMemoryWord> word_ = std::make_shared<InMemoryWord>();
};

TEST_F(WordWindow, SendToDocPastesAndReports) {
    MemoryDocument& doc = word_->add_document(u"1AC.docx");
    tolvarisGUI& app = start_with(word_);
    select_card(app);
    QPushButton* send = app.button_bar().button(ActionButton::send_to_doc);
    ASSERT_TRUE(send->isEnabled());

    QTest::mouseClick(send, Qt::LeftButton);

    EXPECT_EQ(utf8(doc.text), "Tag\nSmith 19\nbody\n");
    EXPECT_EQ(app.status_var, QStringLiteral("Pasted 'Tag' into 1AC.docx"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(WordWindow, BacktickTypesInTheSearchBoxAndPastesFromTheResults) {
    MemoryDocument& doc = word_->add_document(u"1AC.docx");
    tolvarisGUI& app = start_with(word_);
    select_card(app);
    show_active();
    QLineEdit* search_box = app.search_bar().search_box();
    search_box->setFocus();
    QTest::keyClick(search_box, Qt::Key_QuoteLeft);
    EXPECT_TRUE(search_box->text().contains(QLatin1Char('`')));
    EXPECT_TRUE(doc.text.empty());

    QWidget* results = app.results_pane().view();
    results->setFocus();
    app.output().processor = ProcessorMode::cardmirror;
    QTest::keyClick(results, Qt::Key_QuoteLeft);
    EXPECT_TRUE(doc.text.empty()) << "CardMirror mode leaves Word alone";

    app.output().processor = ProcessorMode::both;
    QTest::keyClick(results, Qt::Key_QuoteLeft);
    EXPECT_EQ(utf8(doc.text), "Tag\nSmith 19\nbody\n");
}

TEST_F(WordWindow, ChosenDocumentShowsInTheTitleUntilItIsClosed) {
    word_->add_document(u"2NC.docx");
    MemoryDocument& frontmost = word_->add_document(u"1AC.docx");
    tolvarisGUI& app = start_with(word_);
    select_card(app);

    QTest::mouseClick(app.button_bar().button(ActionButton::set_doc), Qt::LeftButton);
    WordDocDialog* dialog = app.word_actions().dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->document_list()->setCurrentRow(0);
    QTest::mouseClick(dialog->set_button(), Qt::LeftButton);
    EXPECT_TRUE(window_->windowTitle().endsWith(QStringLiteral("\u2192 2NC.docx")))
        << window_->windowTitle().toStdString();
    EXPECT_EQ(app.status_var, QStringLiteral("Active Word doc: 2NC.docx"));

    word_->close_document(u"2NC.docx");
    app._paste_to_word();
    EXPECT_FALSE(app.output().active_word_doc_name.has_value());
    EXPECT_FALSE(window_->windowTitle().contains(QStringLiteral("2NC.docx")));
    EXPECT_FALSE(frontmost.text.empty());
}

#ifndef _WIN32
TEST_F(WordWindow, WithoutAutomationSendToDocExplains) {
    tolvarisGUI& app = start_with(nullptr);
    select_card(app);
    app._paste_to_word();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_.front().kind, MessageKind::error);
    EXPECT_EQ(messages_.front().title, QStringLiteral("Missing Dependency"));

    app._set_active_word_doc();
    EXPECT_EQ(messages_.size(), 1u) << "Set does nothing";
    EXPECT_EQ(app.word_actions().dialog(), nullptr);
}
#endif

} // namespace
} // namespace tolvaris::testing
