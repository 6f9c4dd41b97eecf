// The card outputs on a real X11 clipboard (run under Xvfb by the
// tolvaris_app_clipboard test): what another program reads after each copy,
// and, where LibreOffice is installed, what a word processor makes of the
// pasted RTF and HTML.

#include "app/output/output_actions.h"
#include "app/output/rich_clipboard.h"
#include "output/cardmirror_html.h"
#include "output/plain_text.h"
#include "output/rtf_document.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <memory>
#include <vector>

namespace tolvaris {
namespace {

// Runs a program while this one keeps serving its clipboard: xclip asks the
// owner for the data, so the event loop must run until it has finished.
QByteArray run_serving(const QString& program, const QStringList& args,
                       const QByteArray& input = {}) {
    QProcess process;
    process.start(program, args);
    // A program that cannot be started gives the same empty result as one that prints nothing.
    if (!process.waitForStarted(5000))
        return {};
    // Null, not empty, decides: the default argument leaves the program's input alone, while given
    // bytes are written and the channel closed, so that a program reading to the end of its input
    // can go on.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    QDeadlineTimer deadline(60000);
    // The two calls take turns: processEvents answers clipboard requests for up to 20 ms, then
    // waitForFinished gives the process 10 ms to end. One long waitForFinished would block the
    // answers the program is waiting for.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    // After the 60 second deadline this is whatever has arrived so far, and the QProcess
    // destructor then kills the program.
    return process.readAllStandardOutput();
}

// Asks for one format by its X11 target name and returns the bytes as they come, so callers decode
// text themselves. It goes through run_serving because the owner of the clipboard is usually this
// very process.
QByteArray xclip_read(const char* target) {
    return run_serving(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                 QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                 QString::fromLatin1(target)});
}

// TARGETS is the X11 request that makes the owner list the formats it offers; xclip prints one
// name to a line.
QStringList xclip_targets() {
    return QString::fromUtf8(xclip_read("TARGETS")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

SearchResult consumer_card() {
    SearchResult result;
    result.display_header = QStringLiteral("Warming causes extinction");
    result.raw_header = result.display_header;
    result.card_id = 7;
    result.citation_md = QStringLiteral("**Smith 19** (Jane Smith, professor)");
    result.citation_text = QStringLiteral("Smith 19 (Jane Smith, professor)");
    // Holds one sample of each thing the consumer tests look for: a bold citation, an underlined
    // and a highlighted phrase, unformatted words and a non-ASCII letter. The phrases are searched
    // for literally in expect_card_formats, so the two must change together.
    result.full_section_text =
        QStringLiteral("#### Warming causes extinction\n\n**Smith 19** (Jane Smith, professor)\n\n"
                       "Plain start [underlined words]{.underline} then [highlighted "
                       "words]{.mark} and caf\u00e9 end.\n");
    return result;
}

// Joins the real OutputActions to the system clipboard, with small lambdas in place of the window.
// Tests choose the card through selected_, trigger a copy, and then look at queue_, status_ or
// what xclip reads back.
class RealClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        // Both conditions are needed: the variable keeps an ordinary run from overwriting the
        // clipboard of the desktop it is started on, and xclip can only talk to an X11 clipboard.
        if (qEnvironmentVariable("TOLVARIS_REAL_CLIPBOARD") != QLatin1String("1") ||
            QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs under Xvfb as the tolvaris_app_clipboard test";
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed";
        OutputContext context;
        // Hands out the address of the member, so assigning to selected_ changes the selected card
        // without building the actions anew.
        context.selected_result = [this]() { return &selected_; };
        // Reports the full text as present, which holds here because consumer_card() fills
        // full_section_text.
        context.require_full_text = [](SearchResult&) { return true; };
        context.ensure_full_text = [](SearchResult&) {};
        context.processor = [] { return ProcessorMode::both; };
        context.set_status = [this](const QString& text) { status_ = text; };
        context.show_error = [](const QString&, const QString&) {};
        context.flash_copy_indicator = [] {};
        context.queue_changed = [] {};
        context.queue = &queue_;
        actions_ = std::make_unique<OutputActions>(std::move(context), &clipboard_);
    }

    SearchResult selected_ = consumer_card();
    QList<SearchResult> queue_;
    QString status_;
    // Built together with the fixture, before SetUp can skip, so a QGuiApplication must exist by
    // then even in runs that skip these tests.
    RichClipboard clipboard_{QGuiApplication::clipboard()};
    // Declared last and so destroyed first, while the clipboard, queue and card it points to are
    // still alive.
    std::unique_ptr<OutputActions> actions_;
};

TEST_F(RealClipboard, RtfCopyOffersRtfAndTextToOtherPrograms) {
    actions_->_copy_rtf();
    EXPECT_EQ(status_, QStringLiteral("Copied as RTF — paste into Word"));
    const QStringList targets = xclip_targets();
    for (const char* type : {"text/rtf", "application/rtf", "UTF8_STRING"})
        EXPECT_TRUE(targets.contains(QLatin1String(type)))
            << type << " in " << targets.join(u' ').toStdString();
    // Both RTF names must give exactly the bytes of a direct build: nothing may be recoded or cut
    // on the way through the X server.
    EXPECT_EQ(xclip_read("text/rtf"), build_rtf_document(selected_));
    EXPECT_EQ(xclip_read("application/rtf"), build_rtf_document(selected_));
    EXPECT_EQ(QString::fromUtf8(xclip_read("UTF8_STRING")), build_plain_text(&selected_));
}

TEST_F(RealClipboard, CardMirrorCopyOffersHtmlAndText) {
    actions_->_copy_for_cardmirror();
    const QStringList targets = xclip_targets();
    EXPECT_TRUE(targets.contains(QLatin1String("text/html"))) << targets.join(u' ').toStdString();
    const QString html = QString::fromUtf8(xclip_read("text/html"));
    // The whole opening tag is compared, so a change in the attributes or their order fails here
    // too.
    EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"pmd-card\" data-pm-slice=\"0 0 []\">")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<span class=\"pmd-cite\">Smith 19</span>")));
    EXPECT_EQ(QString::fromUtf8(xclip_read("UTF8_STRING")), build_plain_text(&selected_));
}

TEST_F(RealClipboard, AnotherProgramsCopyStartsTheQuickQueueAfresh) {
    SearchResult first = selected_;
    SearchResult second = selected_;
    // Cards two and three get their own id and headings, so the queue can tell them from the first
    // and the last check can name the card it finds.
    second.card_id = 8;
    second.raw_header = second.display_header = QStringLiteral("Second card");
    SearchResult third = selected_;
    third.card_id = 9;
    third.raw_header = third.display_header = QStringLiteral("Third card");
    selected_ = first;
    ASSERT_TRUE(actions_->_on_ctrl_c_card());
    selected_ = second;
    ASSERT_TRUE(actions_->_on_ctrl_c_card());
    // With no foreign copy in between, the second card joins the first in the queue. This is the
    // state the rest of the test has to see dropped.
    ASSERT_EQ(queue_.size(), 2);

    // Read before xclip runs, to have a value that the foreign copy must change.
    const std::optional<quint64> before = clipboard_.sequence_number();
    // xclip takes the clipboard and keeps serving it in the background.
    (void)run_serving(
        QStringLiteral("xclip"),
        {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
        QByteArrayLiteral("from another program"));
    QDeadlineTimer deadline(10000);
    // The news of a new owner arrives through the event loop, so xclip's exit alone is not enough.
    // Copying the third card before the number moves could still add it to the old queue.
    while (clipboard_.sequence_number() == before && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_NE(clipboard_.sequence_number(), before) << "the change was not announced";

    selected_ = third;
    ASSERT_TRUE(actions_->_on_ctrl_c_card());
    // One entry, not three: the foreign copy ended the old queue and the third card opened a new
    // one.
    ASSERT_EQ(queue_.size(), 1);
    EXPECT_EQ(queue_.first().raw_header, QStringLiteral("Third card"));
    EXPECT_TRUE(QString::fromUtf8(xclip_read("text/html")).contains(QStringLiteral("Third card")));
}

// ---- A real consumer: LibreOffice --------------------------------------------------------

struct CharFormat {
    // The final answer for one character, after inheritance; StyleProps holds what a single style
    // says.
    bool bold = false;
    bool underline = false;
    bool highlight = false;
};

struct StyleProps {
    QString parent;
    // An unset value means that the style is silent and its parent decides, which differs from an
    // explicit false that overrides the parent.
    std::optional<bool> bold, underline, highlight;
};

// Reads one member of a zip archive, which is what an ODT file is. A missing archive or a missing
// member gives empty bytes, and the caller then finds no text.
QByteArray zip_entry(const QString& archive_path, const char* name) {
    int error = 0;
    zip_t* archive = zip_open(archive_path.toLocal8Bit().constData(), ZIP_RDONLY, &error);
    if (archive == nullptr)
        return {};
    QByteArray bytes;
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name, 0)) {
            // The buffer takes the uncompressed size first and is then cut to what was read;
            // zip_fread returns a negative count on failure, which becomes an empty result.
            bytes.resize(static_cast<qsizetype>(stat.size));
            const zip_int64_t got = zip_fread(file, bytes.data(), stat.size);
            bytes.resize(got < 0 ? 0 : static_cast<qsizetype>(got));
            zip_fclose(file);
        }
    }
    zip_close(archive);
    return bytes;
}

// Adds the styles of one XML part to the map, so it can run over several parts in turn. Text
// properties are credited to the style:style element opened last; those that come before the first
// one are skipped because current is still empty.
void read_styles(const QByteArray& xml, std::map<QString, StyleProps>& styles) {
    QXmlStreamReader reader(xml);
    QString current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QStringView name = reader.qualifiedName();
        const auto attrs = reader.attributes();
        if (name == QLatin1String("style:style")) {
            current = attrs.value(QLatin1String("style:name")).toString();
            styles[current].parent =
                attrs.value(QLatin1String("style:parent-style-name")).toString();
        } else if (name == QLatin1String("style:text-properties") && !current.isEmpty()) {
            StyleProps& props = styles[current];
            // An absent attribute leaves the optional unset, while a present "normal" stores false
            // and so switches off a bold parent.
            if (attrs.hasAttribute(QLatin1String("fo:font-weight")))
                props.bold = attrs.value(QLatin1String("fo:font-weight")) == QLatin1String("bold");
            // Any line style except "none" counts, so a wavy or dotted line is an underline too.
            if (attrs.hasAttribute(QLatin1String("style:text-underline-style")))
                props.underline = attrs.value(QLatin1String("style:text-underline-style")) !=
                                  QLatin1String("none");
            for (const char* key : {"fo:background-color", "officeooo:char-highlight"}) // either
                if (attrs.hasAttribute(QLatin1String(key)))
                    props.highlight =
                        attrs.value(QLatin1String(key)) != QLatin1String("transparent");
        }
    }
}

// The document's text and each character's effective format.
std::pair<QString, std::vector<CharFormat>> read_odt(const QString& path) {
    // Named styles come from styles.xml and the automatic ones from content.xml. Both go into one
    // map, because an automatic style in the text often has a named one as its parent.
    std::map<QString, StyleProps> styles;
    read_styles(zip_entry(path, "styles.xml"), styles);
    const QByteArray content = zip_entry(path, "content.xml");
    read_styles(content, styles);
    // Walks from the innermost element outwards and, for each style name, up through its parents;
    // the first value found for a property stays. With P1 outside and T1 inside, where T1 sets
    // bold and P1 sets bold off and underline on, the character is bold and underlined.
    const auto resolve = [&styles](const QStringList& stack) {
        CharFormat format;
        std::optional<bool> bold, underline, highlight;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            for (QString name = *it; !name.isEmpty();) {
                const auto found = styles.find(name);
                // A name that is not in the map ends this chain, and the search goes on with the
                // next element outwards.
                if (found == styles.end())
                    break;
                if (!bold)
                    bold = found->second.bold;
                if (!underline)
                    underline = found->second.underline;
                if (!highlight)
                    highlight = found->second.highlight;
                name = found->second.parent;
            }
        format.bold = bold.value_or(false);
        format.underline = underline.value_or(false);
        format.highlight = highlight.value_or(false);
        return format;
    };
    QString text;
    // One entry for each UTF-16 unit of text, so an index found in the text is also valid here.
    // Every addition to text below has to add as many formats.
    std::vector<CharFormat> formats;
    QStringList stack;
    QXmlStreamReader reader(content);
    bool in_body = false;
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringView name = reader.qualifiedName();
        if (reader.isStartElement()) {
            if (name == QLatin1String("office:text"))
                in_body = true;
            // Pushed for every start element, with an empty name where there is no style, so that
            // removeLast at each end element takes off its own entry. resolve passes over empty
            // names.
            stack.append(reader.attributes().value(QLatin1String("text:style-name")).toString());
        } else if (reader.isEndElement()) {
            if ((name == QLatin1String("text:p") || name == QLatin1String("text:h")) && in_body) {
                // Ends each paragraph and heading with a line break, and gives it a plain format
                // to keep both lists the same length.
                text += QLatin1Char('\n');
                formats.push_back({});
            }
            stack.removeLast();
        } else if (reader.isCharacters() && in_body) {
            // Text between two tags shares one stack, so the format is worked out once and
            // repeated for its length.
            const CharFormat format = resolve(stack);
            text += reader.text();
            formats.insert(formats.end(), static_cast<size_t>(reader.text().size()), format);
        }
    }
    return {text, formats};
}

class LibreOfficeConsumer : public RealClipboard {
protected:
    void SetUp() override {
        RealClipboard::SetUp();
        // GTEST_SKIP in the base SetUp returns from that function only, so without this check the
        // set-up would carry on here.
        if (IsSkipped())
            return;
        soffice_ = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice_.isEmpty())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed";
        ASSERT_TRUE(dir_.isValid());
    }

    // The clipboard's `target` through LibreOffice into an ODT document.
    std::pair<QString, std::vector<CharFormat>> converted(const char* target, const char* file) {
        // The file name passed in carries the extension, from which LibreOffice can tell the kind
        // of document.
        const QString input = dir_.filePath(QString::fromLatin1(file));
        QFile out(input);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(xclip_read(target));
        // Closing writes out what is buffered before the other process opens the file.
        out.close();
        QProcess convert;
        // The private profile inside the temporary directory keeps the user's settings out and
        // stops the request from being handed to a LibreOffice that is already open.
        convert.start(soffice_,
                      {QStringLiteral("-env:UserInstallation=file://") +
                           dir_.filePath(QStringLiteral("profile")),
                       QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                       QStringLiteral("odt"), QStringLiteral("--outdir"), dir_.path(), input});
        // A plain blocking wait is enough, unlike in run_serving: the converter reads the file and
        // not the clipboard.
        EXPECT_TRUE(convert.waitForFinished(120000));
        // The converter swaps the extension, so card.rtf becomes card.odt in the same directory.
        return read_odt(
            dir_.filePath(QFileInfo(input).completeBaseName() + QStringLiteral(".odt")));
    }

    // Takes the flag as a member pointer, so one loop serves bold, underline and highlight. It
    // looks at the first place where the words occur and requires the flag on each character, so a
    // format that stops halfway through fails.
    static void expect_format(const std::pair<QString, std::vector<CharFormat>>& doc,
                              const QString& words, bool CharFormat::*which, const char* what) {
        const qsizetype at = doc.first.indexOf(words);
        ASSERT_GE(at, 0) << words.toStdString() << " not in " << doc.first.toStdString();
        for (qsizetype idx = at; idx < at + words.size(); ++idx)
            ASSERT_TRUE(doc.second[static_cast<size_t>(idx)].*which)
                << words.toStdString() << " is not " << what;
    }

    static void expect_card_formats(const std::pair<QString, std::vector<CharFormat>>& doc) {
        expect_format(doc, QStringLiteral("Warming causes extinction"), &CharFormat::bold, "bold");
        expect_format(doc, QStringLiteral("Smith 19"), &CharFormat::bold, "bold");
        expect_format(doc, QStringLiteral("underlined words"), &CharFormat::underline,
                      "underlined");
        expect_format(doc, QStringLiteral("highlighted words"), &CharFormat::highlight,
                      "highlighted");
        // Highlighted text is expected to come out underlined as well, although the card marks it
        // only as highlighted.
        expect_format(doc, QStringLiteral("highlighted words"), &CharFormat::underline,
                      "underlined");
        // The counterpart to the checks above, which would also pass if the whole document were
        // bold and highlighted. The first letter of the plain text stands for the rest.
        const qsizetype plain = doc.first.indexOf(QStringLiteral("Plain start"));
        ASSERT_GE(plain, 0);
        EXPECT_FALSE(doc.second[static_cast<size_t>(plain)].bold);
        EXPECT_FALSE(doc.second[static_cast<size_t>(plain)].highlight);
        EXPECT_TRUE(doc.first.contains(QStringLiteral("caf\u00e9 end")));
    }

    QString soffice_;
    // Holds the input, the result and the profile, and is deleted with the fixture, so each test
    // starts with a new profile.
    QTemporaryDir dir_;
};

TEST_F(LibreOfficeConsumer, PastedRtfKeepsTheCardsFormats) {
    // The copy has to come first, since converted() reads the clipboard as it is at that moment.
    actions_->_copy_rtf();
    expect_card_formats(converted("text/rtf", "card.rtf"));
}

TEST_F(LibreOfficeConsumer, PastedHtmlKeepsTheCardsFormats) {
    actions_->_copy_for_cardmirror();
    expect_card_formats(converted("text/html", "card.html"));
}

} // namespace
} // namespace tolvaris
