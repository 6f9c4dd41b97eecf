// The real preview page in a QWebEngineView: what the style sheet does to a
// card in read mode, and that the page never fetches or navigates anywhere.

#include "app/window/preview_page.h"
#include "output/preview_html.h"

#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

class PreviewPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The view has to exist before install_preview_page can work on it, and it is shown so
        // that a test can grab it.
        view_ = std::make_unique<QWebEngineView>();
        view_->resize(700, 500);
        page_ = install_preview_page(view_.get());
        view_->show();
    }

    bool load(const QString& html) {
        // The spy is connected before setHtml, so the signal cannot slip by. The result is false
        // both when 20 seconds pass and when the engine reports a failed load.
        QSignalSpy loaded(view_.get(), &QWebEngineView::loadFinished);
        view_->setHtml(html);
        return loaded.wait(20000) && loaded.first().first().toBool();
    }

    // Runs a script in the application world; page scripts are switched off.
    QVariant evaluate(const QString& script) {
        // runJavaScript answers later through the callback, so events are pumped for up to 10
        // seconds until it does. Without an answer the QVariant stays invalid and reads as "" or
        // 0, which fails the comparisons in these tests.
        QVariant result;
        bool done = false;
        page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                             [&](const QVariant& value) {
                                 result = value;
                                 done = true;
                             });
        QDeadlineTimer deadline(10000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return result;
    }

    std::unique_ptr<QWebEngineView> view_;
    // Plain pointer beside the owning view_; the fixture does not delete it.
    PreviewPage* page_ = nullptr;
};

SearchResult highlighted_card() {
    SearchResult card;
    card.display_header = QStringLiteral("Nuclear war causes extinction");
    card.citation_text = QStringLiteral("Smith 19 (Jane Smith, professor)");
    card.citation_md = QStringLiteral("**Smith 19** (Jane Smith, professor)");
    // One paragraph holds two marks, the second also bold, which gives the page its boxed
    // emphasis; the last holds none and is the one read mode has to hide.
    card.full_section_text = QStringLiteral(
        "#### Nuclear war causes extinction\n\n**Smith 19** (Jane Smith, professor)\n\n"
        "Intro text [nuclear war is likely]{.mark} and [**key words**]{.mark} here.\n\n"
        "A paragraph without any highlight.\n");
    return card;
}

TEST_F(PreviewPageTest, ReadModeHidesParagraphsWithoutHighlightAndBoxesEmphasis) {
    const QString html =
        build_preview_html(highlighted_card(), PreviewSettings(), {QStringLiteral("war")}, true);
    ASSERT_TRUE(load(html));
    EXPECT_EQ(evaluate(QStringLiteral(
                           "getComputedStyle(document.querySelector('.no-highlight')).display"))
                  .toString(),
              QStringLiteral("none"));
    // Inline display lets the remaining paragraphs run on as one text instead of standing as
    // blocks.
    EXPECT_EQ(
        evaluate(QStringLiteral("getComputedStyle(document.querySelector('p.pmd-card-body:not(.no-"
                                "highlight)')).display"))
            .toString(),
        QStringLiteral("inline"));
    const QString border =
        evaluate(QStringLiteral("(s => s.borderTopWidth + ' ' + s.borderTopStyle + ' ' + "
                                "s.borderTopColor)(getComputedStyle(document."
                                "querySelector('.pmd-emphasis')))"))
            .toString();
    // Computed colours come back as rgb(), whatever notation the style sheet uses.
    EXPECT_EQ(border, QStringLiteral("2px solid rgb(7, 6, 6)"));
    // The tag and the highlighted body phrase each mark the term.
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelectorAll('.search-hl-0').length")).toInt(),
              2);

    QTest::qWait(200); // let the compositor draw the page before grabbing it
    const QString dir = QStringLiteral(TOLVARIS_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(view_->grab().save(QDir(dir).filePath(QStringLiteral("preview_read_mode.png"))));
}

TEST_F(PreviewPageTest, NeverFetchesOrNavigatesOutside) {
    // Listens on a port the system picks and takes no connection off its queue, so a request from
    // the page would stay visible as a pending connection.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    // A style sheet, an image and a frame are tried in one page, and load() must still report
    // success.
    ASSERT_TRUE(load(QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"") + base +
                     QStringLiteral("a.css\"></head><body><img src=\"") + base +
                     QStringLiteral("b.png\"><iframe src=\"") + base +
                     QStringLiteral("c\"></iframe><p>card</p></body></html>")));
    (void)evaluate(QStringLiteral("window.location.href = '") + base + QStringLiteral("away'; 1"));
    // Gives a late request or navigation half a second to arrive before the checks.
    QTest::qWait(500);
    EXPECT_FALSE(server.hasPendingConnections());
    // setHtml loads its text as a data: URL, so this scheme shows that the script's move to http
    // did not happen.
    EXPECT_EQ(page_->url().scheme(), QStringLiteral("data"));
    EXPECT_EQ(evaluate(QStringLiteral("document.body.innerText")).toString(),
              QStringLiteral("card"));
}

} // namespace
} // namespace tolvaris
