/*
 * Drives WordActions against an in-memory Word and records what it shows and reports through its
 * hooks. Key presses sent to real widgets, or direct calls to _paste_to_word(), end in text in a
 * MemoryDocument, an entry in boxes_, or no effect. _set_active_word_doc() opens a dialog whose
 * buttons change target_, the optional document name that the fixture and the actions share. Flags
 * on the fixture and on InMemoryWord choose the path, so they are set before the call under test.
 */
#include "app/output/word_actions.h"

#include "app/output/word_doc_dialog.h"
#include "in_memory_word.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tolvaris {
namespace {

using testing::InMemoryWord;
using testing::MemoryDocument;
using testing::utf8;

// One message box the actions asked for. It is stored instead of shown, so no test waits for a
// user to close it.
struct Box {
    QString kind; // "error" or "info"
    QString title;
    QString text;
};

// A window with an entry, a combo box and a list, and the Word actions over
// an in-memory Word, recording what the actions show and call.
class WordActionsTest : public ::testing::Test {
protected:
    // The widgets are children of window_, which deletes them, so the raw pointers kept in the
    // fixture need no delete.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        search_box_ = new QLineEdit(&window_);
        combo_ = new QComboBox(&window_);
        combo_->addItems({QStringLiteral("Word"), QStringLiteral("Both")});
        results_ = new QListView(&window_);
        layout->addWidget(search_box_);
        layout->addWidget(combo_);
        layout->addWidget(results_);
        // The plain display header is what the status text quotes, while the section text holds
        // the card in Markdown: heading, citation and body.
        card_.display_header = QStringLiteral("Tag line");
        card_.citation_text = QStringLiteral("Smith 19");
        card_.citation_md = QStringLiteral("**Smith 19**");
        card_.full_section_text = QStringLiteral("#### Tag line\n\n**Smith 19**\n\nbody\n");

        WordActions::Hooks hooks;
        // The hooks capture this and read the fixture's fields when they are called, so a test can
        // still change sends_to_word_, selected_ or full_text_ok_ after SetUp().
        hooks.sends_to_word = [this] { return sends_to_word_; };
        hooks.selected_card = [this] { return selected_ ? &card_ : nullptr; };
        hooks.require_full_text = [this](SearchResult&) { return full_text_ok_; };
        hooks.show_error = [this](const QString& title, const QString& text) {
            boxes_.push_back({QStringLiteral("error"), title, text});
        };
        hooks.show_info = [this](const QString& title, const QString& text) {
            boxes_.push_back({QStringLiteral("info"), title, text});
        };
        hooks.set_status = [this](const QString& text) { status_ = text; };
        hooks.update_title = [this] { ++title_updates_; };
        hooks.flash_copy = [this] { ++flashes_; };
        // The actions work on the fixture's own target_: tests set it after this line, and see it
        // cleared or replaced by the actions.
        actions_ = new WordActions(&window_, WindowLook{}, word_, target_, hooks);
    }

    // Keyboard focus requires an active window, so tests that send keys call this first. ASSERT
    // leaves just this helper when it fails; the calling test goes on.
    void show_window() {
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    QWidget window_;
    QLineEdit* search_box_ = nullptr;
    QComboBox* combo_ = nullptr;
    QListView* results_ = nullptr;
    std::shared_ptr<InMemoryWord> word_ = std::make_shared<InMemoryWord>();
    // Holds the name of the chosen document; empty means whichever document is frontmost.
    std::optional<QString> target_;
    SearchResult card_;
    bool sends_to_word_ = true;
    bool selected_ = true;
    bool full_text_ok_ = true;
    std::vector<Box> boxes_;
    QString status_;
    int title_updates_ = 0;
    int flashes_ = 0;
    WordActions* actions_ = nullptr; // owned by window
};

// ---- The backtick key -----------------------------------------------------------

enum class Focus { search_box, combo, results };

// Where the focus is, what the hooks answer, and whether the backtick should then paste.
struct BacktickCase {
    const char* name;
    Focus focus;
    bool sends_to_word;
    bool selected;
    bool pastes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the parameter as raw bytes.
void PrintTo(const BacktickCase& c, std::ostream* os) {
    *os << c.name;
}

class WordBacktickTest : public WordActionsTest,
                         public ::testing::WithParamInterface<BacktickCase> {};

TEST_P(WordBacktickTest, PastesOrLetsTheKeyThrough) {
    const BacktickCase& c = GetParam();
    MemoryDocument& doc = word_->add_document(u"1AC.docx");
    sends_to_word_ = c.sends_to_word;
    selected_ = c.selected;
    show_window();
    // The three widget types have no common type among themselves, so each branch is cast to
    // QWidget* to make the conditional compile.
    QWidget* focus = c.focus == Focus::search_box ? static_cast<QWidget*>(search_box_)
                     : c.focus == Focus::combo    ? static_cast<QWidget*>(combo_)
                                                  : static_cast<QWidget*>(results_);
    focus->setFocus();
    // If the focus didn't move, the cases that expect no paste could pass for the wrong reason.
    ASSERT_EQ(QApplication::focusWidget(), focus);

    QTest::keyClick(focus, Qt::Key_QuoteLeft, Qt::NoModifier);

    EXPECT_EQ(!doc.text.empty(), c.pastes) << utf8(doc.text);
    EXPECT_EQ(flashes_, c.pastes ? 1 : 0);
    // Not pasting isn't enough here: the key must also reach the line edit and type its character.
    if (c.focus == Focus::search_box) {
        EXPECT_EQ(search_box_->text(), QStringLiteral("`"));
    }
}

// The last case meets every condition; each of the others breaks just one, either the focus, the
// mode or the selection. A new condition for pasting needs a case of its own that differs from the
// last in that one point.
INSTANTIATE_TEST_SUITE_P(
    Keys, WordBacktickTest,
    ::testing::Values(BacktickCase{"search_box_types_it", Focus::search_box, true, true, false},
                      BacktickCase{"combo_box_keeps_it", Focus::combo, true, true, false},
                      BacktickCase{"cardmirror_mode", Focus::results, false, true, false},
                      BacktickCase{"nothing_selected", Focus::results, true, false, false},
                      BacktickCase{"pastes_from_the_results", Focus::results, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WordActionsTest, BacktickTypedThroughAnotherKeyPastesAndCtrlBacktickDoesNot) {
    MemoryDocument& doc = word_->add_document(u"1AC.docx");
    show_window();
    results_->setFocus();
    QTest::keyClick(results_, Qt::Key_QuoteLeft, Qt::ControlModifier);
    EXPECT_TRUE(doc.text.empty());
    // AltGr layouts report the character with other key codes and modifiers.
    QKeyEvent altgr(QEvent::KeyPress, Qt::Key_7, Qt::ControlModifier | Qt::AltModifier,
                    QStringLiteral("`"));
    // The event carries Key_7 with Ctrl and Alt, yet its text is a backtick, so the text has to
    // decide. sendEvent() delivers it before returning, which is why the event may live on the
    // stack and the result can be checked on the next line.
    QApplication::sendEvent(results_, &altgr);
    EXPECT_FALSE(doc.text.empty());
}

TEST_F(WordActionsTest, HeldBacktickPastesOnce) {
    MemoryDocument& doc = word_->add_document(u"1AC.docx");
    show_window();
    results_->setFocus();
    QTest::keyClick(results_, Qt::Key_QuoteLeft);
    // This has to be a copy. A reference would follow doc.text and the comparison below could not
    // fail.
    const std::u16string once = doc.text;
    // The final true marks the event as auto-repeat, which is what a held key sends after its
    // first press.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_QuoteLeft, Qt::NoModifier, QStringLiteral("`"),
                     true);
    QApplication::sendEvent(results_, &repeat);
    EXPECT_EQ(doc.text, once);
}

// ---- Send to Doc ----------------------------------------------------------------

TEST_F(WordActionsTest, PasteReportsTheCardAndFlashes) {
    word_->add_document(u"1AC.docx");
    // The header has bold marks, 60 letters and an anchor. The status must quote 50 letters and no
    // marks, so the marks are removed before the text is cut to length.
    card_.display_header =
        QStringLiteral("**") + QString(60, QLatin1Char('x')) + QStringLiteral("** {#t}");

    actions_->_paste_to_word();

    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(status_, QStringLiteral("Pasted '") + QString(50, QLatin1Char('x')) +
                           QStringLiteral("' into 1AC.docx"));
    EXPECT_EQ(flashes_, 1);
}

// A state of the in-memory Word in which pasting fails, with the error box it should lead to.
struct PasteBoxCase {
    const char* name;
    // Runs on a fresh InMemoryWord just before the paste.
    std::function<void(InMemoryWord&)> set_up;
    const char* title;
    const char* text; // the box's text, or its beginning when `text_is_prefix`
    bool text_is_prefix;
};

void PrintTo(const PasteBoxCase& c, std::ostream* os) {
    *os << c.name;
}

class WordPasteBoxTest : public WordActionsTest,
                         public ::testing::WithParamInterface<PasteBoxCase> {};

TEST_P(WordPasteBoxTest, ShowsTheBox) {
    const PasteBoxCase& c = GetParam();
    c.set_up(*word_);

    actions_->_paste_to_word();

    // ASSERT and not EXPECT, because front() on an empty vector is undefined.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_.front().kind, QStringLiteral("error"));
    EXPECT_EQ(boxes_.front().title, QString::fromUtf8(c.title));
    if (c.text_is_prefix) {
        EXPECT_TRUE(boxes_.front().text.startsWith(QString::fromUtf8(c.text)))
            << boxes_.front().text.toStdString();
    } else {
        EXPECT_EQ(boxes_.front().text, QString::fromUtf8(c.text));
    }
    // The flash confirms a copy, so a failed paste must not trigger it.
    EXPECT_EQ(flashes_, 0);
}

// An untouched InMemoryWord is running with no document open, so the no_document case has nothing
// to set up. The box for a failed call ends with the message that names the call, here
// Range.InsertAfter.
INSTANTIATE_TEST_SUITE_P(
    Boxes, WordPasteBoxTest,
    ::testing::Values(
        PasteBoxCase{"no_automation", [](InMemoryWord& w) { w.available = false; },
                     "Missing Dependency", "Sending cards to Word needs Windows automation", true},
        PasteBoxCase{"word_absent", [](InMemoryWord& w) { w.running = false; }, "Word Not Found",
                     "Could not connect to Word.\n\nTry: close all Word windows, reopen your "
                     "document,\nthen click 'Paste to Word' again.",
                     false},
        PasteBoxCase{"no_document", [](InMemoryWord&) {}, "No Document",
                     "Word is running but no document is open.\nOpen or create a document first.",
                     false},
        PasteBoxCase{"call_fails",
                     [](InMemoryWord& w) {
                         // A document has to be open, or the paste would stop at the "No Document"
                         // box before it reached the failing call.
                         w.add_document(u"1AC.docx");
                         w.failing_calls = {"Range.InsertAfter"};
                     },
                     "Paste Error",
                     "Could not paste to Word:\nCall was rejected by callee: Range.InsertAfter",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// The case table compares just the start of this message; here the advice further on in the text
// is checked.
TEST_F(WordActionsTest, MissingDependencyPointsToTheRichTextCopy) {
    word_->available = false;
    actions_->_paste_to_word();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_.front().text.contains(QStringLiteral("\"Copy (RTF)\"")));
}

TEST_F(WordActionsTest, PasteStopsWhenTheCardTextIsMissing) {
    word_->add_document(u"1AC.docx");
    full_text_ok_ = false;
    actions_->_paste_to_word();
    // The card's text is asked for before Word is touched, so a refusal leaves no call behind. The
    // actions add no box of their own either.
    EXPECT_TRUE(word_->calls.empty());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(WordActionsTest, ClosedTargetIsClearedAndTheTitleRefreshed) {
    word_->add_document(u"2NC.docx");
    MemoryDocument& active = word_->add_document(u"1AC.docx");
    target_ = QStringLiteral("2NC.docx");
    // The target still names the document that is now closed. The paste must drop the target,
    // refresh the title once and go into 1AC.docx instead of failing.
    word_->close_document(u"2NC.docx");

    actions_->_paste_to_word();

    EXPECT_FALSE(target_.has_value());
    EXPECT_EQ(title_updates_, 1);
    EXPECT_FALSE(active.text.empty());
    EXPECT_EQ(status_, QStringLiteral("Pasted 'Tag line' into 1AC.docx"));
}

// ---- Set ------------------------------------------------------------------------

TEST_F(WordActionsTest, SetShowsABoxWhenThereIsNothingToChoose) {
    word_->available = false;
    actions_->_set_active_word_doc();
    EXPECT_TRUE(boxes_.empty()) << "without automation Set does nothing";
    EXPECT_EQ(actions_->dialog(), nullptr);

    // Each step below removes the previous obstacle and leaves the next one: Word not running,
    // then no document, then a document whose name can't be read.
    word_->available = true;
    word_->running = false;
    actions_->_set_active_word_doc();
    word_->running = true;
    actions_->_set_active_word_doc();
    word_->add_document(u"1AC.docx");
    word_->failing_calls = {"Document.Name"};
    actions_->_set_active_word_doc();

    // Four calls but three boxes, since the first call shows nothing. Boxes pile up over the whole
    // test, so their indexes follow the order of the calls.
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Word Not Found"));
    EXPECT_EQ(
        boxes_[0].text,
        QStringLiteral("Could not connect to Word.\n\nOpen Word and a document, then try again."));
    EXPECT_EQ(boxes_[1].kind, QStringLiteral("info"));
    EXPECT_EQ(boxes_[1].title, QStringLiteral("No Documents"));
    EXPECT_EQ(boxes_[1].text,
              QStringLiteral("Word is running but no document is open.\nOpen a document first."));
    EXPECT_EQ(boxes_[2].title, QStringLiteral("Word Error"));
    EXPECT_EQ(
        boxes_[2].text,
        QStringLiteral("Could not list documents:\nCall was rejected by callee: Document.Name"));
    EXPECT_EQ(actions_->dialog(), nullptr);
}

TEST_F(WordActionsTest, DialogListsTheDocumentsWithTheTargetSelected) {
    word_->add_document(u"1AC.docx");
    word_->add_document(u"2NC.docx");
    target_ = QStringLiteral("2NC.docx");

    // The dialog is not modal, so this returns while it is still open and the test can inspect it
    // directly.
    actions_->_set_active_word_doc();

    WordDocDialog* dialog = actions_->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Set Active Word Document"));
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog->isModal());
    QListWidget* list = dialog->document_list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("1AC.docx"));
    // Rows count from 0, so row 1 is 2NC.docx, the current target.
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(word_->live_objects, 0) << "the dialog holds names, not Word";
}

TEST_F(WordActionsTest, DialogIsAtMostTenRowsHigh) {
    // Fourteen names are more than the ten rows the dialog may show, so the limit takes effect.
    for (int doc_idx = 0; doc_idx < 14; ++doc_idx)
        word_->add_document(u"Doc " + QString::number(doc_idx).toStdU16String());
    target_ = QStringLiteral("Gone.docx");
    actions_->_set_active_word_doc();
    QListWidget* list = actions_->dialog()->document_list();
    EXPECT_EQ(list->currentRow(), 0) << "an absent target selects the first name";
    const int row = list->sizeHintForRow(0);
    // The frame is counted at top and bottom. With rows 18 pixels high and a frame of 1, the
    // height is 10 * 18 + 2 * 1 = 182, not the 254 that all fourteen rows would need.
    EXPECT_EQ(list->sizeHint().height(), 10 * row + 2 * list->frameWidth());
    EXPECT_EQ(list->sizeHint().width(),
              50 * list->fontMetrics().averageCharWidth() + 2 * list->frameWidth());
}

enum class Choice { set, frontmost, cancel };

// A button of the dialog and the state it should leave behind. An empty expected_target means that
// no document is fixed any more.
struct ChoiceCase {
    const char* name;
    Choice choice;
    std::optional<QString> expected_target;
    const char* expected_status; // "" for none
    int title_updates;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class WordDocChoiceTest : public WordActionsTest,
                          public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(WordDocChoiceTest, ButtonsSetTheTargetAndClose) {
    const ChoiceCase& c = GetParam();
    word_->add_document(u"1AC.docx");
    word_->add_document(u"2NC.docx");
    target_ = QStringLiteral("1AC.docx");
    actions_->_set_active_word_doc();
    // QPointer turns null when the dialog is deleted, so it can be tested afterwards where a plain
    // pointer would dangle.
    QPointer<WordDocDialog> dialog = actions_->dialog();
    ASSERT_NE(dialog, nullptr);
    // The target is 1AC.docx while the selected row is 2NC.docx, so the three buttons leave three
    // different targets and can't be mistaken for one another.
    dialog->document_list()->setCurrentRow(1);

    QPushButton* button = c.choice == Choice::set         ? dialog->set_button()
                          : c.choice == Choice::frontmost ? dialog->frontmost_button()
                                                          : dialog->cancel_button();
    QTest::mouseClick(button, Qt::LeftButton);
    // No event loop is running, so a dialog waiting in deleteLater() would stay alive. This
    // delivers the pending deletions at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(dialog.isNull()) << "the dialog closes";
    EXPECT_EQ(target_, c.expected_target);
    EXPECT_EQ(status_, QString::fromUtf8(c.expected_status));
    EXPECT_EQ(title_updates_, c.title_updates);
}

// Set stores the selected name and "frontmost" empties the target; both report a status and
// refresh the title once. Cancel leaves the target, the status and the title as they were.
INSTANTIATE_TEST_SUITE_P(
    Buttons, WordDocChoiceTest,
    ::testing::Values(ChoiceCase{"set", Choice::set, QStringLiteral("2NC.docx"),
                                 "Active Word doc: 2NC.docx", 1},
                      ChoiceCase{"use_frontmost", Choice::frontmost, std::nullopt,
                                 "Active Word doc: (frontmost)", 1},
                      ChoiceCase{"cancel", Choice::cancel, QStringLiteral("1AC.docx"), "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WordActionsTest, SetWithoutSelectionOnlyCloses) {
    word_->add_document(u"1AC.docx");
    actions_->_set_active_word_doc();
    QPointer<WordDocDialog> dialog = actions_->dialog();
    // This removes the selection but leaves the current row at 0. Set must therefore go by the
    // selection; going by the current row, it would store 1AC.docx as the target.
    dialog->document_list()->clearSelection();
    QTest::mouseClick(dialog->set_button(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(target_.has_value());
    EXPECT_TRUE(status_.isEmpty());
}

} // namespace
} // namespace tolvaris
