// The Word actions inside the real window: its buttons, its search box and
// results list, its title and status line, over an in-memory Word.

#include "app_fixture.h"

#include "app/output/docx_actions.h"
#include "app/output/word_actions.h"
#include "app/output/word_doc_dialog.h"
#include "app/window/button_bar.h"
#include "app/window/results_pane.h"
#include "app/window/search_bar.h"
#include "convert/docx_converter.h"
#include "in_memory_word.h"
#include "index/index_builder.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace tolvaris::testing {
namespace {

// Drives the main window through its own widgets and checks what each action leaves in the
// document, the status line and the title. A test builds the window over a chosen automation, puts
// one card straight into the search state, and then clicks or types to send it. Messages the
// window raises are collected, so a test can also assert that there were none. Tests that type
// keys must make the window active before they set focus. Outside Windows, a second fixture reuses
// all this to send into .docx files, which are converted back to cards to see what was written.
class WordWindow : public AppFixture {
protected:
    // The window over `automation`, or over this platform's automation when null.
    tolvarisGUI& start_with(std::shared_ptr<WordAutomation> automation) {
        // window_ owns the window and must be filled first, because the GUI object is built on a
        // plain pointer to it.
        window_ = std::make_unique<QMainWindow>();
        GuiOptions options;
        options.settings_path = settings_path();
        options.credentials = credentials_;
        // The tests that look into the fake afterwards do so through word_, which keeps its own
        // reference to it.
        options.word_automation = std::move(automation);
        gui_ = new tolvarisGUI(window_.get(), options);
        // Set after construction, so a message raised inside the constructor would not reach
        // messages_.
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
        // The selection above was written directly, without a search, so the buttons have to be
        // told to look at it again.
        app._refresh_action_buttons();
    }

    void show_active() {
        window_->show();
        window_->activateWindow();
        // A widget gets keyboard focus only in an active window. A failed assertion here ends this
        // helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    std::shared_ptr<InMemoryWord> word_ = std::make_shared<InMemoryWord>();
};

TEST_F(WordWindow, SendToDocPastesAndReports) {
    MemoryDocument& doc = word_->add_document(u"1AC.docx");
    tolvarisGUI& app = start_with(word_);
    select_card(app);
    QPushButton* send = app.button_bar().button(ActionButton::send_to_doc);
    // A click on a disabled button does nothing, so checking first separates a wrong button state
    // from a failed paste.
    ASSERT_TRUE(send->isEnabled());

    QTest::mouseClick(send, Qt::LeftButton);

    // The heading marks, the asterisks and the blank lines of the card's markdown are gone,
    // leaving one line for each paragraph.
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
    // The same key has two meanings, told apart by focus: in the search box it stays a character,
    // in the results list it pastes.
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
    // The document was still empty before this press, so the text comes from this one paste.
    EXPECT_EQ(utf8(doc.text), "Tag\nSmith 19\nbody\n");
}

TEST_F(WordWindow, ChosenDocumentShowsInTheTitleUntilItIsClosed) {
    // Added first and picked below as row 0, so the chosen document is not the one the paste falls
    // back to later.
    word_->add_document(u"2NC.docx");
    MemoryDocument& frontmost = word_->add_document(u"1AC.docx");
    tolvarisGUI& app = start_with(word_);
    select_card(app);

    QTest::mouseClick(app.button_bar().button(ActionButton::set_doc), Qt::LeftButton);
    // The click returns while the dialog is still open, which lets the test drive its list and
    // button.
    WordDocDialog* dialog = app.word_actions().dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->document_list()->setCurrentRow(0);
    QTest::mouseClick(dialog->set_button(), Qt::LeftButton);
    EXPECT_TRUE(window_->windowTitle().endsWith(QStringLiteral("\u2192 2NC.docx")))
        << window_->windowTitle().toStdString();
    EXPECT_EQ(app.status_var, QStringLiteral("Active Word doc: 2NC.docx"));

    word_->close_document(u"2NC.docx");
    // The choice is checked only after this paste; the test does not claim that closing the
    // document clears it by itself.
    app._paste_to_word();
    EXPECT_FALSE(app.output().active_word_doc_name.has_value());
    EXPECT_FALSE(window_->windowTitle().contains(QStringLiteral("2NC.docx")));
    EXPECT_FALSE(frontmost.text.empty());
}

#ifndef _WIN32
// Without Word automation, "Send to Doc" writes into a .docx chosen with
// "Set" (or at the first send); its name stands in the title.
class DocxWindow : public WordWindow {
protected:
    // Without automation, or (`automation`) with automation but no Word.
    tolvarisGUI& start_without_word(std::shared_ptr<WordAutomation> automation = nullptr) {
        tolvarisGUI& app = start_with(std::move(automation));
        app.output().processor = ProcessorMode::both;
        // Stands in for the file dialog. It reads chosen_ when it is called, so a test may set the
        // answer after the window is built.
        app.docx_chooser = [this](const QString& start) {
            ++choices_;
            last_start_ = start;
            return chosen_;
        };
        select_card(app);
        return app;
    }
    QStringList tags_in(const QString& path) const {
        QStringList tags;
        // Reading back through the converter and the index builder shows that the file holds
        // cards, in order and with repeats kept.
        for (const ExtractedCard& card : IndexBuilder().extract_cards(convert_docx_file(path)))
            tags << card.h4_raw;
        return tags;
    }
    QString path(const char* name) const { return temp_dir_.filePath(QString::fromUtf8(name)); }

    // Left empty, it stands for a cancelled choice.
    QString chosen_;
    QString last_start_;
    int choices_ = 0;
};

TEST_F(DocxWindow, SendToDocAsksOnceThenAddsEachCardToTheDocument) {
    tolvarisGUI& app = start_without_word();
    chosen_ = path("1AC"); // typed without its suffix
    QTest::mouseClick(app.button_bar().button(ActionButton::send_to_doc), Qt::LeftButton);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    EXPECT_EQ(choices_, 1);
    EXPECT_EQ(app.status_var, QStringLiteral("Sent to 1AC.docx"));
    EXPECT_TRUE(window_->windowTitle().endsWith(QStringLiteral("\u2192 1AC.docx")))
        << window_->windowTitle().toStdString();
    EXPECT_EQ(tags_in(path("1AC.docx")), QStringList{QStringLiteral("Tag")});

    show_active();
    QWidget* results = app.results_pane().view();
    results->setFocus();
    QTest::keyClick(results, Qt::Key_QuoteLeft);
    EXPECT_EQ(choices_, 1) << "the chosen document is kept";
    // The second send adds to the file instead of replacing it, and an equal card is not dropped.
    EXPECT_EQ(tags_in(path("1AC.docx")),
              (QStringList{QStringLiteral("Tag"), QStringLiteral("Tag")}));

    // The CardMirror queue, when it holds cards, goes instead, and is emptied.
    SearchResult queued = *app.search().selected_result;
    queued.display_header = QStringLiteral("Queued");
    queued.full_section_text = QStringLiteral("#### Queued\n\n**Lee 20**\n\nmore\n");
    app.output().cardmirror_queue = {queued, queued};
    app._paste_to_word();
    EXPECT_TRUE(app.output().cardmirror_queue.isEmpty());
    // Skips the two cards sent before. The selected card is still "Tag", so finding only "Queued"
    // here shows that the queue took its place.
    EXPECT_EQ(tags_in(path("1AC.docx")).mid(2),
              (QStringList{QStringLiteral("Queued"), QStringLiteral("Queued")}));
}

TEST_F(DocxWindow, AutomationWithoutWordSendsToTheChosenDocument) {
    // The automation object exists but Word is not running, unlike the other tests of this
    // fixture, which pass no automation.
    word_->running = false;
    tolvarisGUI& app = start_without_word(word_);
    chosen_ = path("1AC.docx");
    QTest::mouseClick(app.button_bar().button(ActionButton::set_doc), Qt::LeftButton);
    EXPECT_EQ(choices_, 1);
    QTest::mouseClick(app.button_bar().button(ActionButton::send_to_doc), Qt::LeftButton);
    EXPECT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    EXPECT_EQ(app.status_var, QStringLiteral("Sent to 1AC.docx"));
    EXPECT_EQ(tags_in(path("1AC.docx")), QStringList{QStringLiteral("Tag")});
}

TEST_F(DocxWindow, SetRefusesADocumentOpenElsewhereAndCancelChangesNothing) {
    tolvarisGUI& app = start_without_word();
    chosen_ = path("Open.docx");
    // The empty lock file alone makes Open.docx count as open; the document itself does not exist.
    QFile lock(path(".~lock.Open.docx#"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    QTest::mouseClick(app.button_bar().button(ActionButton::set_doc), Qt::LeftButton);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_.front().title, QStringLiteral("Send Error"));
    EXPECT_TRUE(messages_.front().text.contains(QStringLiteral("close it there")));
    EXPECT_TRUE(app.docx_actions().target().isEmpty());
    EXPECT_FALSE(window_->windowTitle().contains(QStringLiteral("Open.docx")));

    chosen_.clear(); // the user cancels
    // The refused document was not kept as the target, so this send asks again, and the empty
    // answer ends it without a second message.
    app._paste_to_word();
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_FALSE(QFile::exists(path("Open.docx")));

    chosen_ = path("2NR.docx");
    app._set_active_word_doc();
    EXPECT_EQ(app.status_var, QStringLiteral("Active Word doc: 2NR.docx"));
    EXPECT_TRUE(window_->windowTitle().endsWith(QStringLiteral("\u2192 2NR.docx")));
    // Chooses the same document again, only to record where the chooser starts.
    app._set_active_word_doc();
    EXPECT_EQ(last_start_, path("2NR.docx")) << "the chooser starts at the chosen document";
}
#endif

} // namespace
} // namespace tolvaris::testing
