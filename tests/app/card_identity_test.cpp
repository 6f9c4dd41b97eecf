// A result names its card by the card's id in the folder's store. Every store
// numbers its cards from 1 and a re-indexed document gets new ids, so the
// window must never show or copy whatever card an old id names now.

#include "app_fixture.h"

#include "test_store.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

namespace tolvaris::testing {
namespace {

// Two folders with one card each, so the same card id exists in both stores. Their texts share
// only the word "nuclear", which lets each check tell whose card is on the screen or the
// clipboard.
class CardIdentity : public AppFixture {
protected:
    void SetUp() override {
        // The base class must be set up first, since the window and the settings rely on it.
        AppFixture::SetUp();
        first_.add_document(QStringLiteral("Aff.docx"),
                            {make_card({.tag = "Nuclear war causes extinction",
                                        .body = "nuclear war is likely",
                                        .emphasized = "nuclear war is likely",
                                        .citation = "Smith 19",
                                        .section = "Smith 19\n\nFirst folder body."})});
        second_.add_document(QStringLiteral("Neg.docx"),
                             {make_card({.tag = "Tax cuts boost growth",
                                         .body = "nuclear tax cuts",
                                         .emphasized = "nuclear tax cuts",
                                         .citation = "Jones 20",
                                         .section = "Jones 20\n\nSecond folder body."})});
    }

    // The window on the first folder, with one result for "nuclear".
    tolvarisGUI& start_with_result() {
        // The window opens the first folder from the settings, so they are written before start().
        write_settings(SettingsMap{{"directory", first_.directory().toStdString()}});
        tolvarisGUI& app = start();
        app.search_bar().set_search_text(QStringLiteral("nuclear"));
        app._start_search();
        // The search button is enabled again when the search has ended, which makes it the signal
        // that the results can be read.
        EXPECT_TRUE(wait_until([&app] { return app.search_bar().search_enabled(); }));
        EXPECT_EQ(app.search().results.size(), 1);
        return app;
    }

    TestStore first_;
    TestStore second_;
};

TEST_F(CardIdentity, ChoosingAnotherFolderClearsTheResults) {
    tolvarisGUI& app = start_with_result();
    // Replaces the folder dialog. The second folder also has a card with "nuclear", so old results
    // would look plausible there, and the results, list, selection and preview must all be empty.
    app.directory_chooser = [this](const QString&, const QString&) { return second_.directory(); };
    app._browse_directory();
    EXPECT_EQ(app.library()->directory, second_.directory());
    EXPECT_TRUE(app.search().results.isEmpty());
    EXPECT_EQ(app.results_pane().model()->rowCount(), 0);
    EXPECT_FALSE(app.search().selected_result.has_value());
    EXPECT_TRUE(app.preview_pane().page().isEmpty());
    EXPECT_EQ(app.search_bar().search_text(), QStringLiteral("nuclear"))
        << "the search can be run again on the new folder";
}

TEST_F(CardIdentity, ChoosingTheSameFolderKeepsTheResults) {
    tolvarisGUI& app = start_with_result();
    // The chooser returns the folder that is already open. Its ids still name the same cards, so
    // clearing the result would only lose the user's search.
    app.directory_chooser = [this](const QString&, const QString&) { return first_.directory(); };
    app._browse_directory();
    EXPECT_EQ(app.search().results.size(), 1);
}

// The store behind the window changed while its results stayed on screen:
// the old id now names another folder's card.
TEST_F(CardIdentity, ResultOfAnotherStoreIsShownAsChangedAndNeverCopied) {
    tolvarisGUI& app = start_with_result();
    // Swaps the store alone and leaves the folder and results as they are. Browsing would clear
    // the results and hide the case this test needs.
    app.library().set(&LibraryValues::db, std::make_shared<DocumentDatabase>(second_.directory()));
    // A known text on the clipboard makes a wrong copy visible: it must still be there after the
    // refused copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));

    app._select_result(0);
    EXPECT_TRUE(app.preview_pane().page().contains(
        QStringLiteral("This card has changed since the search. Search again to show it.")));
    // The card now found under the old id must not show through in either its section text or its
    // tag.
    EXPECT_FALSE(app.preview_pane().page().contains(QStringLiteral("Second folder body")));
    EXPECT_FALSE(app.preview_pane().page().contains(QStringLiteral("Tax cuts")));
    app._copy_plain();
    // Selecting reports the change in the preview only, so the single message box comes from the
    // copy.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Card Changed"));
    EXPECT_EQ(messages_[0].text,
              QStringLiteral("This card has changed since the search. Search again to show it."));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
}

// The counterpart to the refusal above: with the same store the identity check must let both
// preview and copy through, without a message.
TEST_F(CardIdentity, UnchangedCardPreviewsAndCopiesItsBody) {
    tolvarisGUI& app = start_with_result();
    app._select_result(0);
    EXPECT_TRUE(app.preview_pane().page().contains(QStringLiteral("First folder body")));
    app._copy_plain();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("First folder body")));
}

} // namespace
} // namespace tolvaris::testing
