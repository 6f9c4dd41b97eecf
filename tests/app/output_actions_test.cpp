// The card outputs on the offscreen platform's clipboard: what each copy
// puts there, the quick queue's states, the focus rule and "Open Doc".

#include "app/output/output_actions.h"
#include "app/output/rich_clipboard.h"
#include "app/settings/credential_store.h"
#include "app/settings/settings_file.h"
#include "app/window/button_bar.h"
#include "app/window/preview_pane.h"
#include "app/window/results_pane.h"
#include "app/window/results_view.h"
#include "app/window/search_bar.h"
#include "app/window/tolvaris_gui.h"
#include "output/cardmirror_html.h"
#include "output/rtf_document.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tolvaris {
namespace {

// Builds a result that already carries its full text: the tag as a level-four heading, the cite,
// and a body with one marked phrase. The cite exists with and without bold marks, so tests can
// tell which form an output used. The tag also appears in the body, which keeps the cards' texts
// distinct.
SearchResult card(const QString& tag, qint64 id) {
    SearchResult result;
    result.display_header = tag;
    result.raw_header = tag;
    result.card_id = id;
    result.citation_md = QStringLiteral("**Smith 19** (Jane)");
    result.citation_text = QStringLiteral("Smith 19 (Jane)");
    result.file_path = QStringLiteral("/library/Aff.docx");
    result.full_section_text = QStringLiteral("#### ") + tag +
                               QStringLiteral("\n\n**Smith 19** (Jane)\n\nBody of ") + tag +
                               QStringLiteral(" with [read this]{.mark}.\n");
    return result;
}

// The tags of the cards in the clipboard's HTML, in order.
QStringList clipboard_tags() {
    // Reads the real clipboard and not the harness's state. A clipboard without HTML, such as one
    // holding plain text or RTF only, gives an empty list.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QStringList tags;
    if (data == nullptr || !data->hasHtml())
        return tags;
    // The capture stops at the first "<" and must be followed by the closing heading, so a tag
    // with markup nested inside it would not be listed.
    static const QRegularExpression kTag(QStringLiteral("<h4 class=\"pmd-tag\"[^>]*>([^<]*)</h4>"));
    auto it = kTag.globalMatch(data->html());
    while (it.hasNext())
        tags << it.next().captured(1);
    return tags;
}

QStringList tags_of(const QList<SearchResult>& cards) {
    QStringList tags;
    for (const SearchResult& queued : cards)
        tags << queued.raw_header;
    return tags;
}

// OutputActions over a selection, queue and status line of the test's own.
struct Harness {
    // These fields play the part of the window: the lambdas below read the inputs when they are
    // called and write the results back. A test may therefore change a field after construction
    // and the next action sees it.
    QList<SearchResult> queue;
    std::optional<SearchResult> selected;
    ProcessorMode mode = ProcessorMode::cardmirror;
    bool connected = false;
    bool text_available = true; // what the output guard answers
    QString store_directory;
    QString status;
    // Title and text of each error, in the order reported.
    std::vector<std::pair<QString, QString>> errors;
    std::vector<QUrl> opened;
    bool opener_works = true;
    int flashes = 0;
    int queue_refreshes = 0;
    // Declared before actions, which keeps the bare pointer. Members are destroyed in reverse
    // order, so the clipboard layer outlives its user; swapping the two would break that.
    std::unique_ptr<RichClipboard> clipboard =
        std::make_unique<RichClipboard>(QGuiApplication::clipboard());
    std::unique_ptr<OutputActions> actions;

    Harness() {
        OutputContext context;
        // Hands out a pointer into the optional, so OutputActions works on the test's own copy,
        // and null when nothing is selected. The lambdas capture this, so a Harness must stay at
        // the address where it was built.
        context.selected_result = [this]() -> SearchResult* {
            return selected ? &*selected : nullptr;
        };
        context.require_full_text = [this](SearchResult&) { return text_available; };
        // Nothing to load, since card() fills in the full text from the start.
        context.ensure_full_text = [](SearchResult&) {};
        context.processor = [this] { return mode; };
        context.server_connected = [this] { return connected; };
        context.store_directory = [this] { return store_directory; };
        context.set_status = [this](const QString& text) { status = text; };
        context.show_error = [this](const QString& title, const QString& text) {
            errors.emplace_back(title, text);
        };
        context.flash_copy_indicator = [this] { ++flashes; };
        context.queue_changed = [this] { ++queue_refreshes; };
        // Records the URL before answering, so opened also holds attempts that opener_works turns
        // into failures.
        context.open_url = [this](const QUrl& url) {
            opened.push_back(url);
            return opener_works;
        };
        // The queue is shared, not copied: OutputActions changes the same list that the tests
        // inspect.
        context.queue = &queue;
        actions = std::make_unique<OutputActions>(std::move(context), clipboard.get());
    }

    // Selects the card and presses the key, insisting that the key was taken. It suits CardMirror
    // mode with text available or a refusing guard, but not Word mode, where the key is declined
    // and the ASSERT would fail.
    void ctrl_c_on(const SearchResult& result) {
        selected = result;
        ASSERT_TRUE(actions->_on_ctrl_c_card());
    }
};

// Four cards that differ in tag, body and id but share cite and path, so the tags are enough to
// identify them in a queue or on the clipboard.
const SearchResult kA = card(QStringLiteral("Card A"), 1);
const SearchResult kB = card(QStringLiteral("Card B"), 2);
const SearchResult kC = card(QStringLiteral("Card C"), 3);
const SearchResult kD = card(QStringLiteral("Card D"), 4);

// ---- What each copy puts on the clipboard -------------------------------------------

TEST(OutputClipboard, RtfCopyCarriesTheDocumentAndThePlainText) {
    Harness harness;
    harness.selected = kA;
    harness.actions->_copy_rtf();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QByteArray rtf = build_rtf_document(kA);
    // The same bytes are offered under two MIME names, so a program that knows only one of them
    // can still paste.
    EXPECT_EQ(data->data(QStringLiteral("text/rtf")), rtf);
    EXPECT_EQ(data->data(QStringLiteral("application/rtf")), rtf);
    // The plain text uses the cite without its bold marks.
    EXPECT_TRUE(data->text().startsWith(QStringLiteral("Card A\nSmith 19 (Jane)\n\n")));
    EXPECT_EQ(harness.status, QStringLiteral("Copied as RTF — paste into Word"));
    // The copy indicator belongs to the CardMirror copies; an RTF copy reports through the status
    // line only.
    EXPECT_EQ(harness.flashes, 0);
}

TEST(OutputClipboard, CardMirrorCopyCarriesTheHtmlAndThePlainText) {
    Harness harness;
    harness.selected = kA;
    harness.actions->_copy_for_cardmirror();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->html().contains(QStringLiteral("<div class=\"pmd-card\" data-pm-slice")));
    EXPECT_TRUE(data->html().contains(QStringLiteral("<style>")));
    EXPECT_TRUE(data->text().startsWith(QStringLiteral("Card A\n")));
    EXPECT_EQ(harness.status, QStringLiteral("Copied for CardMirror — paste with Ctrl+V"));
    EXPECT_EQ(harness.flashes, 1);
    // A direct copy goes to the clipboard alone and leaves the queue as it was.
    EXPECT_TRUE(harness.queue.isEmpty());
}

TEST(OutputClipboard, GuardRefusalCopiesNothing) {
    Harness harness;
    (void)harness.clipboard->set_text(QStringLiteral("before"));
    harness.selected = kA;
    // From here on the guard refuses, as for a card whose text cannot be had. All four actions
    // must then stop before touching clipboard, queue or status.
    harness.text_available = false;
    harness.actions->_copy_rtf();
    harness.actions->_copy_for_cardmirror();
    harness.actions->_cardmirror_queue_add();
    EXPECT_TRUE(harness.actions->_on_ctrl_c_card()); // the key is used, nothing copied
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(harness.queue.isEmpty());
    EXPECT_TRUE(harness.status.isEmpty());
}

TEST(OutputClipboard, NoSelectionDoesNothing) {
    Harness harness;
    harness.actions->_copy_rtf();
    harness.actions->_copy_for_cardmirror();
    harness.actions->_cardmirror_queue_add();
    harness.actions->_download_document();
    // False means the key was not used. That differs from the guard's refusal above, where a card
    // was selected and the key counts as handled even though nothing was copied.
    EXPECT_FALSE(harness.actions->_on_ctrl_c_card());
    EXPECT_TRUE(harness.status.isEmpty());
    EXPECT_TRUE(harness.errors.empty());
}

TEST(OutputClipboard, WithoutAClipboardRtfCopyReportsCopyError) {
    Harness harness;
    // A RichClipboard over a null QClipboard makes the write fail, which is the way to reach the
    // error box without a broken platform.
    RichClipboard none(nullptr);
    OutputContext context;
    harness.selected = kA;
    // Only the callbacks that an RTF copy needs are set, so this object is good for that one
    // action; calling others on it would require more of the context.
    context.selected_result = [&harness]() { return &*harness.selected; };
    context.require_full_text = [](SearchResult&) { return true; };
    context.set_status = [&harness](const QString& text) { harness.status = text; };
    context.show_error = [&harness](const QString& title, const QString& text) {
        harness.errors.emplace_back(title, text);
    };
    OutputActions actions(std::move(context), &none);
    actions._copy_rtf();
    ASSERT_EQ(harness.errors.size(), 1u);
    EXPECT_EQ(harness.errors[0].first, QStringLiteral("Copy Error"));
    EXPECT_TRUE(harness.errors[0].second.startsWith(QStringLiteral("Could not copy RTF:\n")));
}

// ---- The quick queue, state by state -------------------------------------------------

struct QueueRow {
    const char* name;
    std::vector<SearchResult> before; // Ctrl+C on each, from an empty queue
    // Runs after the presses in before, and is the one step whose effect the row describes.
    std::function<void(Harness&)> event;
    // Queue and clipboard are expected separately because they can differ: adding by button
    // changes the queue but not the clipboard, and copying the queue empties it while the
    // clipboard keeps the cards.
    std::vector<std::string> queue_after;
    std::vector<std::string> clipboard_after;
};

// Converts to standard strings, so that a failed comparison prints readable lists.
std::vector<std::string> std_list(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

// GoogleTest finds this by the argument's namespace and prints the row's name instead of the raw
// bytes of the struct. It has to stay in the namespace of QueueRow.
void PrintTo(const QueueRow& row, std::ostream* os) {
    *os << row.name;
}

class QuickQueue : public ::testing::TestWithParam<QueueRow> {};

// Each row gets a new Harness and so an empty queue, but the system clipboard is shared by the
// process and may still hold an earlier test's cards. A failed press ends the row at once, since
// the event would otherwise start from the wrong state.
TEST_P(QuickQueue, MovesToTheNextState) {
    const QueueRow& row = GetParam();
    Harness harness;
    for (const SearchResult& pressed : row.before)
        ASSERT_NO_FATAL_FAILURE(harness.ctrl_c_on(pressed));
    row.event(harness);
    EXPECT_EQ(std_list(tags_of(harness.queue)), row.queue_after);
    EXPECT_EQ(std_list(clipboard_tags()), row.clipboard_after);
}

const std::vector<std::string> kAB = {"Card A", "Card B"};

// The rows cover the rule that Ctrl+C grows the queue only while the clipboard still holds what
// this program last put there for CardMirror. Pressing on a card already queued adds nothing: A,
// B, then A again stays A, B. Once something else has been copied, the next press starts a new
// queue with its own card.
INSTANTIATE_TEST_SUITE_P(
    States, QuickQueue,
    ::testing::Values(
        QueueRow{"empty_then_a", {}, [](Harness& h) { h.ctrl_c_on(kA); }, {"Card A"}, {"Card A"}},
        QueueRow{"a_then_b", {kA}, [](Harness& h) { h.ctrl_c_on(kB); }, kAB, kAB},
        QueueRow{"ab_then_a_again", {kA, kB}, [](Harness& h) { h.ctrl_c_on(kA); }, kAB, kAB},
        QueueRow{"another_program_copied",
                 {kA, kB},
                 [](Harness& h) {
                     // Around this program's clipboard layer, as any other
                     // program's copy is.
                     QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
                     // The clipboard no longer holds the queue, so C replaces A and B instead of
                     // making three cards.
                     h.ctrl_c_on(kC);
                 },
                 {"Card C"},
                 {"Card C"}},
        QueueRow{"rtf_copy_in_between",
                 {kA, kB},
                 [](Harness& h) {
                     // An RTF copy comes from this same program and yet ends the queue like a
                     // foreign copy does: after it, pressing on C leaves C alone.
                     h.selected = kD;
                     h.actions->_copy_rtf();
                     h.ctrl_c_on(kC);
                 },
                 {"Card C"},
                 {"Card C"}},
        QueueRow{"queue_add_appends_again",
                 {kA, kB},
                 [](Harness& h) {
                     h.selected = kA;
                     // The button does not look for duplicates as the key does, so A is queued a
                     // second time. The clipboard is not written and still shows A and B from the
                     // presses.
                     h.actions->_cardmirror_queue_add();
                 },
                 {"Card A", "Card B", "Card A"},
                 kAB},
        QueueRow{"queue_count_copies_all_and_empties",
                 {kA, kB},
                 [](Harness& h) { h.actions->_cardmirror_queue_copy(); },
                 {},
                 kAB},
        QueueRow{"copy_cm_leaves_the_queue",
                 {kA, kB},
                 [](Harness& h) {
                     // D goes to the clipboard without joining the queue. The following press on C
                     // writes the whole queue again, so D is gone from the clipboard and A, B, C
                     // remain.
                     h.selected = kD;
                     h.actions->_copy_for_cardmirror();
                     // The recorded number follows this copy: the next press
                     // keeps growing the queue.
                     h.ctrl_c_on(kC);
                 },
                 {"Card A", "Card B", "Card C"},
                 {"Card A", "Card B", "Card C"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The wording follows the queue's length after the press, not the number of presses. The second
// press on A leaves one card and repeats the singular text; B makes two. The indicator flashes on
// all three presses, including the one that added nothing.
TEST(QuickQueueMessages, OneCardThenSeveral) {
    Harness harness;
    harness.ctrl_c_on(kA);
    EXPECT_EQ(harness.status, QStringLiteral("Copied for CardMirror — paste with Ctrl+V"));
    harness.ctrl_c_on(kA);
    EXPECT_EQ(harness.status, QStringLiteral("Copied for CardMirror — paste with Ctrl+V"));
    harness.ctrl_c_on(kB);
    EXPECT_EQ(harness.status, QStringLiteral("Copied 2 cards for CardMirror — paste with Ctrl+V"));
    EXPECT_EQ(harness.flashes, 3);
    // Only the first card of a paste opens the slice.
    EXPECT_EQ(
        QGuiApplication::clipboard()->mimeData()->html().count(QStringLiteral("data-pm-slice")), 1);
}

TEST(QuickQueueMessages, QueueAddAndCopyTexts) {
    Harness harness;
    // An empty queue gives a hint and no refresh; the total of 3 at the end is made up of two adds
    // and one real copy.
    harness.actions->_cardmirror_queue_copy();
    EXPECT_EQ(harness.status, QStringLiteral("Queue is empty — use 'Add to Queue' first."));
    // The bold marks are removed before the tag is cut to 40 characters, which is why the message
    // ends at "past f". Cutting first would let the asterisks use up four of the 40 places.
    harness.selected =
        card(QStringLiteral("A **very** long tag that runs on well past forty characters"), 9);
    harness.actions->_cardmirror_queue_add();
    EXPECT_EQ(harness.status,
              QStringLiteral("Added 'A very long tag that runs on well past f' to queue (1 "
                             "card(s)). 'Copy Queue' when ready."));
    // The same card again, so the copy reports 2: the button accepts duplicates.
    harness.actions->_cardmirror_queue_add();
    harness.actions->_cardmirror_queue_copy();
    EXPECT_EQ(harness.status,
              QStringLiteral("Copied 2 queued card(s) for CardMirror — paste with Ctrl+V"));
    EXPECT_EQ(harness.queue_refreshes, 3);
}

// A tag is the document's text: a "%1" in it is not a place for the count.
TEST(QuickQueueMessages, TagWithAPlaceholderStaysAsTyped) {
    Harness harness;
    // With chained arg() calls the count could land in the tag: the "%1" just inserted would be
    // replaced by the count 1, giving "Growth falls 21 a year". The tag must therefore go in so
    // that its own text is not searched for places.
    harness.selected = card(QStringLiteral("Growth falls 2%1 a year"), 9);
    harness.actions->_cardmirror_queue_add();
    EXPECT_EQ(harness.status,
              QStringLiteral("Added 'Growth falls 2%1 a year' to queue (1 card(s)). "
                             "'Copy Queue' when ready."));
}

// False tells the caller that the key is still free, so the focused widget can do its ordinary
// text copy. A card is selected here, so the mode alone is the reason.
TEST(QuickQueueMessages, WordModeLeavesTheKeyToTheWidget) {
    Harness harness;
    harness.mode = ProcessorMode::word;
    harness.selected = kA;
    EXPECT_FALSE(harness.actions->_on_ctrl_c_card());
    EXPECT_TRUE(harness.queue.isEmpty());
}

TEST(QuickQueueFocus, LosingTheFocusEmptiesTheQueueAfterAMoment) {
    Harness harness;
    harness.ctrl_c_on(kA);
    // The queue is dropped only if no widget of the application has the focus. With no window in
    // this test that holds from the start, and the ASSERT makes sure of it.
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    harness.actions->_on_focus_out();
    EXPECT_EQ(harness.queue.size(), 1); // not at once
    // The decision is delayed, because during a change of focus there may briefly be no focus
    // widget. qWait() runs the event loop, without which the delayed check would not happen.
    QTest::qWait(120);
    EXPECT_TRUE(harness.queue.isEmpty());
}

// ---- Open Doc ------------------------------------------------------------------------------

class OpenDoc : public ::testing::Test {
protected:
    // Prepares one case of each kind: a document, a file of another type and a folder whose name
    // ends in .docx. The files are empty, as the opener is a recording lambda and nothing reads
    // them.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (const char* name : {"Aff.docx", "Notes.txt"}) {
            QFile file(dir_.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Folder.docx")));
        harness_.store_directory = dir_.path();
    }
    // Selects a card with the given path and triggers the action as the button would. kA itself
    // stays unchanged, since other tests share it.
    void open(const QString& file_path) {
        SearchResult result = kA;
        result.file_path = file_path;
        harness_.selected = result;
        harness_.actions->_download_document();
    }
    QTemporaryDir dir_;
    Harness harness_;
};

TEST_F(OpenDoc, ExistingDocumentGoesToTheOpenerAsAFileUrl) {
    open(dir_.filePath(QStringLiteral("Aff.docx")));
    ASSERT_EQ(harness_.opened.size(), 1u);
    EXPECT_EQ(harness_.opened[0], QUrl::fromLocalFile(dir_.filePath(QStringLiteral("Aff.docx"))));
    EXPECT_EQ(harness_.status, QStringLiteral("Document opened"));
    EXPECT_TRUE(harness_.errors.empty());
}

// A result that holds a bare file name is looked up in the store's folder, not in the process's
// working directory.
TEST_F(OpenDoc, ImportedBareNameIsFoundInTheStoreFolder) {
    open(QStringLiteral("Aff.docx"));
    ASSERT_EQ(harness_.opened.size(), 1u);
    EXPECT_EQ(harness_.opened[0].toLocalFile(), dir_.filePath(QStringLiteral("Aff.docx")));
}

struct RefusedCase {
    const char* name;
    QString file_path; // relative names are in the test's folder unless bare
    // A part of the expected error text, distinct for each kind of refusal, so a case cannot pass
    // by being refused for the wrong reason.
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes its parameter through WithParamInterface, because OpenDoc is already a test class and
// TestWithParam would bring in a second ::testing::Test base.
class OpenDocRefused : public OpenDoc, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OpenDocRefused, ShowsTheBoxAndOpensNothing) {
    // A text set beforehand shows that a refusal leaves the status line alone; an empty one could
    // not tell "unchanged" from "cleared".
    const QString status_before = QStringLiteral("earlier status");
    harness_.status = status_before;
    const QString path = GetParam().file_path;
    // The parameters are written before the temporary folder is known, so "./" marks a path to be
    // placed in it: "./Gone.docx" loses two characters and becomes Gone.docx in dir_. Absolute
    // paths and bare names such as "Other.docx" pass through as they are.
    open(path.startsWith(QLatin1Char('/')) || !path.contains(QLatin1Char('/'))
             ? path
             : dir_.filePath(path.mid(2)));
    EXPECT_TRUE(harness_.opened.empty());
    ASSERT_EQ(harness_.errors.size(), 1u);
    EXPECT_EQ(harness_.errors[0].first, QStringLiteral("Error"));
    EXPECT_TRUE(harness_.errors[0].second.startsWith(QStringLiteral("Could not open document:\n")));
    EXPECT_TRUE(harness_.errors[0].second.contains(QString::fromUtf8(GetParam().reason)))
        << harness_.errors[0].second.toStdString();
    EXPECT_EQ(harness_.status, status_before);
}

// The suffix is checked as well as existence: an existing program or text file is refused for its
// type, and a folder that has the right suffix is refused for not being a file. A missing bare
// name gets a message of its own, as the document may never have been on this computer.
INSTANTIATE_TEST_SUITE_P(
    Paths, OpenDocRefused,
    ::testing::Values(
        RefusedCase{"moved_document", QStringLiteral("./Gone.docx"), "does not exist"},
        RefusedCase{"not_a_docx", QStringLiteral("./Notes.txt"), "only Word documents"},
        RefusedCase{"program", QStringLiteral("/bin/sh"), "only Word documents"},
        RefusedCase{"folder_named_docx", QStringLiteral("./Folder.docx"), "is not a file"},
        RefusedCase{"imported_elsewhere", QStringLiteral("Other.docx"), "is not on this computer"}),
    [](const auto& info) { return std::string(info.param.name); });

// The path passes every check and the opener is really called; its false return must still reach
// the user as an error.
TEST_F(OpenDoc, OpenerFailureIsReported) {
    harness_.opener_works = false;
    open(dir_.filePath(QStringLiteral("Aff.docx")));
    ASSERT_EQ(harness_.errors.size(), 1u);
    EXPECT_TRUE(harness_.errors[0].second.contains(QStringLiteral("no application opened")));
}

// ---- In the window ----------------------------------------------------------------------------

namespace window_test {

// The same outputs through a real window, so that button wiring, key handling and the queue count
// on the button are tested too. SetUp leaves two results on display with the first one selected.
class OutputWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Has to be written before the window is built, which gets this path in its options. The
        // mode "both" lets one test use the RTF and the CardMirror buttons.
        ASSERT_TRUE(write_settings_file(dir_.filePath(QStringLiteral("settings.json")),
                                        SettingsMap{{"processor", "both"}}));
        window_ = std::make_unique<QMainWindow>();
        GuiOptions options;
        options.settings_path = dir_.filePath(QStringLiteral("settings.json"));
        options.credentials = std::make_shared<MemoryCredentialStore>();
        // Records the URL and reports success, so no outside program is started.
        options.open_url = [this](const QUrl& url) {
            opened_.push_back(url);
            return true;
        };
        gui_ = new tolvarisGUI(window_.get(), options);
        gui_->message_hook = [](MessageKind, const QString&, const QString&) {};
        window_->resize(1400, 800);
        window_->show();
        // A copy of kA that points to a file on disk, because Open Doc refuses a path that does
        // not exist. kB keeps its made-up path and is used for copying only.
        SearchResult a = kA;
        a.file_path = dir_.filePath(QStringLiteral("Aff.docx"));
        QFile file(a.file_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        gui_->_display_results({a, kB});
        gui_->_select_result(0);
    }
    // Destroys the window while the fixture's members are alive. The open_url lambda writes to
    // opened_, which is declared after window_ and would otherwise be destroyed first.
    void TearDown() override { window_.reset(); }

    // Reads the button's text instead of the list, so a queue change that was not passed on to the
    // button bar is noticed.
    [[nodiscard]] QString queue_count() const {
        return gui_->button_bar().button(ActionButton::queue_count)->text();
    }

    QTemporaryDir dir_;
    std::unique_ptr<QMainWindow> window_;
    tolvarisGUI* gui_ = nullptr;
    std::vector<QUrl> opened_;
};

TEST_F(OutputWindow, ButtonsStartTheirOutputs) {
    QTest::mouseClick(gui_->button_bar().button(ActionButton::copy_rtf), Qt::LeftButton);
    // Compares with the window's own selected result, not with kA, because its file path was
    // changed in SetUp.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/rtf")),
              build_rtf_document(*gui_->search().selected_result));
    EXPECT_EQ(gui_->status_var, QStringLiteral("Copied as RTF — paste into Word"));

    // Two clicks on one selected card queue it twice. The count button then shows 2, copies both,
    // and becomes disabled when the queue it empties reaches 0.
    QTest::mouseClick(gui_->button_bar().button(ActionButton::queue_add), Qt::LeftButton);
    QTest::mouseClick(gui_->button_bar().button(ActionButton::queue_add), Qt::LeftButton);
    EXPECT_EQ(queue_count(), QStringLiteral("2"));
    EXPECT_TRUE(gui_->button_bar().button(ActionButton::queue_count)->isEnabled());
    QTest::mouseClick(gui_->button_bar().button(ActionButton::queue_count), Qt::LeftButton);
    EXPECT_EQ(clipboard_tags(), (QStringList{QStringLiteral("Card A"), QStringLiteral("Card A")}));
    EXPECT_EQ(queue_count(), QStringLiteral("0"));
    EXPECT_FALSE(gui_->button_bar().button(ActionButton::queue_count)->isEnabled());

    QTest::mouseClick(gui_->button_bar().button(ActionButton::copy_cardmirror), Qt::LeftButton);
    EXPECT_EQ(clipboard_tags(), QStringList{QStringLiteral("Card A")});

    QTest::mouseClick(gui_->button_bar().button(ActionButton::open_doc), Qt::LeftButton);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].toLocalFile(), dir_.filePath(QStringLiteral("Aff.docx")));
    EXPECT_EQ(gui_->status_var, QStringLiteral("Document opened"));
}

TEST_F(OutputWindow, CtrlCInTheListAndThePreviewQueuesUntilTheResultsAreCleared) {
    QTest::keyClick(gui_->results_pane().view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(queue_count(), QStringLiteral("1"));
    gui_->_select_result(1);
    // Keys reach the preview through the HTML view's own child widgets.
    QWidget* preview_target = gui_->preview_pane().view()->focusProxy();
    // Without a focus proxy the view itself takes the key.
    if (preview_target == nullptr)
        preview_target = gui_->preview_pane().view();
    // Shift is held on purpose: Ctrl+Shift+C has to queue just as Ctrl+C does.
    QTest::keyClick(preview_target, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(queue_count(), QStringLiteral("2"));
    EXPECT_EQ(clipboard_tags(), (QStringList{QStringLiteral("Card A"), QStringLiteral("Card B")}));
    // Ctrl+C elsewhere, in the search box, is the box's own copy.
    QTest::keyClick(gui_->search_bar().search_box(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(queue_count(), QStringLiteral("2"));

    // Clearing the results also drops the queue; both the button and the list behind it are
    // checked.
    gui_->_clear_results();
    EXPECT_EQ(queue_count(), QStringLiteral("0"));
    EXPECT_TRUE(gui_->output().cardmirror_queue.isEmpty());
}

TEST_F(OutputWindow, QueueEmptiesWhenTheApplicationLosesTheFocus) {
    window_->activateWindow();
    // Focus changes mean nothing in a window that cannot become active, so the test is skipped
    // there instead of failing.
    if (!QTest::qWaitForWindowActive(window_.get()))
        GTEST_SKIP() << "the window cannot be activated on this platform";
    gui_->results_pane().view()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), gui_->results_pane().view());
    QTest::keyClick(gui_->results_pane().view(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(queue_count(), QStringLiteral("1"));
    // Focus moving inside the window keeps the queue.
    gui_->search_bar().search_box()->setFocus();
    // Waits past the 50 ms check, so an unchanged count means that the check ran and found a focus
    // widget, not that it was still pending.
    QTest::qWait(120);
    EXPECT_EQ(queue_count(), QStringLiteral("1"));
    // Focus leaving the application empties it, a moment later.
    QApplication::focusWidget()->clearFocus();
    // The count has to be unchanged right after the focus is gone; emptying at once would also
    // lose the queue on moves between widgets.
    EXPECT_EQ(queue_count(), QStringLiteral("1"));
    // The check runs 50 ms after the focus left; a loaded machine may be late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return queue_count() == QStringLiteral("0"); }, 3000));
}

TEST_F(OutputWindow, WordModeKeepsTheQueueOutOfCtrlC) {
    // The first result is still selected from SetUp, so an empty queue after the key press is due
    // to the mode and not to a missing card.
    gui_->_change_processor(QStringLiteral("Word"));
    QTest::keyClick(gui_->results_pane().view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(gui_->output().cardmirror_queue.isEmpty());
}

} // namespace window_test

} // namespace
} // namespace tolvaris
