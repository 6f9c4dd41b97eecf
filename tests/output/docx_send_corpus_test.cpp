// The real documents through the .docx writer: every card sent into a new
// document reads back through the converter and card extraction with the
// same words; every document keeps all its other parts when cards are added
// to it; LibreOffice opens everything written.

#include "convert/docx_converter.h"
#include "index/index_builder.h"
#include "model/markdown_text.h"
#include "model/span_parser.h"
#include "output/docx_send.h"

#include "corpus.h"
#include "package_entries.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvaris {
namespace {

using testing::corpus_dir;
using testing::corpus_skip_message;
using testing::package_entries;
using testing::PackageEntry;
using testing::result_of;

// The words of a text. Square brackets are left out: the span reading every
// output shares takes a literal pair ("\\[sic\\]") for a span's own brackets, so
// no output writes them.
QStringList words(QString text) {
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return text.split(kSpace, Qt::SkipEmptyParts);
}

QStringList word_set(const QString& text) {
    const QStringList all = words(text);
    QStringList unique = QSet<QString>(all.begin(), all.end()).values();
    unique.sort();
    return unique;
}

// The words of a card's body that are highlighted, and those that are
// emphasised (bold, underlined or highlighted), each once: the body's spans
// with every other character made a space, so words split across runs count
// whole. The body is every block after the tag but the one card extraction
// took for the citation.
struct MarkedWords {
    QStringList highlighted;
    QStringList emphasized;
};

MarkedWords marked_words(const ExtractedCard& card) {
    QStringList blocks;
    bool citation_seen = card.citation_md.isEmpty();
    for (const QString& line : normalize_md_paragraphs(card.section_md).mid(1)) {
        if (line.trimmed().isEmpty())
            continue;
        if (!citation_seen && line.trimmed() == card.citation_md.trimmed()) {
            citation_seen = true;
            continue;
        }
        blocks.append(line);
    }
    QString highlighted;
    QString emphasized;
    for (const QString& block : blocks) {
        for (const Span& span : MarkdownSpanParser(prepare_section_text(block)).parse()) {
            const FormatSet formats = span.formats;
            const QString blank(span.text.size(), QLatin1Char(' '));
            highlighted += formats.has(Format::mark) ? span.text : blank;
            emphasized += formats.has(Format::mark) || formats.has(Format::bold) ||
                                  formats.has(Format::underline)
                              ? span.text
                              : blank;
        }
        highlighted += QLatin1Char(' ');
        emphasized += QLatin1Char(' ');
    }
    return {word_set(highlighted), word_set(emphasized)};
}

// Text for finding a tag in a PDF's text: its letters and digits alone. The
// PDF text of LibreOffice's output keeps the words but not always their
// spacing, hyphens and quotes, and the documents written show typographic
// characters where the card's plain text has the converter's spelling.
QString pdf_comparable(const QString& text) {
    QString letters;
    for (const QChar ch : text) {
        if (ch.isLetterOrNumber())
            letters += ch;
    }
    return letters;
}

class DocxSendCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = corpus_dir();
        if (dir_.isEmpty())
            GTEST_SKIP() << corpus_skip_message().toStdString();
        files_ = QDir(dir_).entryList({QStringLiteral("*.docx")}, QDir::Files);
        ASSERT_EQ(files_.size(), 27);
        ASSERT_TRUE(out_.isValid());
    }
    QList<ExtractedCard> cards_of(const QString& path) const {
        return engine_.extract_cards(convert_docx_file(path));
    }
    QString source(const QString& name) const { return QDir(dir_).filePath(name); }
    QString written(const QString& name) const { return out_.filePath(name); }

    // Every file written opens in LibreOffice, and its text holds the tags.
    void expect_libreoffice_opens(const QStringList& names, const QList<QStringList>& tags) {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        ASSERT_FALSE(soffice.isEmpty() || pdftotext.isEmpty())
            << "soffice and pdftotext are needed: run scripts/install-deps";
        QStringList args = {QStringLiteral("-env:UserInstallation=file://") +
                                written(QStringLiteral("profile")),
                            QStringLiteral("--headless"),
                            QStringLiteral("--convert-to"),
                            QStringLiteral("pdf"),
                            QStringLiteral("--outdir"),
                            written(QStringLiteral("pdf"))};
        for (const QString& name : names)
            args << written(name);
        QProcess convert;
        convert.start(soffice, args);
        ASSERT_TRUE(convert.waitForFinished(900000));
        ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
        for (qsizetype idx = 0; idx < names.size(); ++idx) {
            const QString pdf =
                written(QStringLiteral("pdf/") + QFileInfo(names[idx]).completeBaseName() +
                        QStringLiteral(".pdf"));
            ASSERT_TRUE(QFile::exists(pdf)) << names[idx].toStdString() << " did not open";
            QProcess text;
            text.start(pdftotext, {pdf, QStringLiteral("-")});
            ASSERT_TRUE(text.waitForFinished(60000));
            const QString pdf_words =
                pdf_comparable(QString::fromUtf8(text.readAllStandardOutput()));
            for (const QString& tag : tags[idx])
                EXPECT_TRUE(pdf_words.contains(pdf_comparable(tag)))
                    << names[idx].toStdString() << ": " << tag.toStdString();
        }
    }
    void expect_unzip_passes(const QString& path) {
        QProcess test;
        test.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        ASSERT_TRUE(test.waitForFinished(60000)) << "unzip is needed: run scripts/install-deps";
        EXPECT_EQ(test.exitCode(), 0) << path.toStdString();
    }

    const IndexBuilder engine_;
    QString dir_;
    QStringList files_;
    QTemporaryDir out_;
};

TEST_F(DocxSendCorpus, EveryCardSentToANewDocumentReadsBackTheSame) {
    int compared = 0;
    int highlighted = 0;
    QStringList names;
    QList<QStringList> tags;
    for (const QString& file : files_) {
        const QList<ExtractedCard> cards = cards_of(source(file));
        QList<SearchResult> results;
        for (const ExtractedCard& card : cards)
            results.append(result_of(card));
        const QString name = QStringLiteral("new-") + file;
        ASSERT_TRUE(send_cards_to_docx(written(name), results).created);
        expect_unzip_passes(written(name));
        const QList<ExtractedCard> back = cards_of(written(name));
        ASSERT_EQ(back.size(), cards.size()) << file.toStdString();
        QStringList file_tags;
        for (qsizetype idx = 0; idx < cards.size(); ++idx) {
            const ExtractedCard& was = cards[idx];
            const ExtractedCard& is = back[idx];
            const std::string where =
                QString(file + QStringLiteral(": ") + was.h4_raw).toStdString();
            EXPECT_EQ(words(is.h4_raw), words(was.h4_raw)) << where;
            EXPECT_EQ(words(is.citation), words(was.citation)) << where;
            EXPECT_EQ(words(is.body_text), words(was.body_text)) << where;
            const MarkedWords marked = marked_words(was);
            EXPECT_EQ(marked_words(is).emphasized, marked.emphasized) << where;
            EXPECT_EQ(marked_words(is).highlighted, marked.highlighted) << where;
            highlighted += marked.highlighted.isEmpty() ? 0 : 1;
            file_tags << was.h4_raw;
            ++compared;
        }
        names << name;
        tags << file_tags;
    }
    EXPECT_GT(compared, 100);
    EXPECT_GT(highlighted, 0);
    expect_libreoffice_opens(names, tags);
}

TEST_F(DocxSendCorpus, AppendingToEveryDocumentKeepsItsOtherParts) {
    QStringList names;
    QList<QStringList> tags;
    for (const QString& file : files_) {
        const QString target = written(file);
        ASSERT_TRUE(QFile::copy(source(file), target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        const QList<ExtractedCard> cards = cards_of(target);
        QList<SearchResult> results;
        for (const ExtractedCard& card : cards.mid(0, 3))
            results.append(result_of(card));
        const QList<PackageEntry> before = package_entries(target);
        const DocxSendReport report = send_cards_to_docx(target, results);
        const QList<PackageEntry> after = package_entries(target);
        ASSERT_EQ(after.size(), before.size()) << file.toStdString();
        for (qsizetype idx = 0; idx < before.size(); ++idx) {
            const QString& part = before[idx].name;
            EXPECT_EQ(after[idx].name, part) << file.toStdString();
            if (part == QLatin1String("word/document.xml") ||
                (report.styles_added && part == QLatin1String("word/styles.xml")))
                continue;
            EXPECT_TRUE(after[idx] == before[idx])
                << file.toStdString() << ": " << part.toStdString() << " changed";
        }
        expect_unzip_passes(target);
        const QList<ExtractedCard> back = cards_of(target);
        ASSERT_EQ(back.size(), cards.size() + results.size()) << file.toStdString();
        QStringList file_tags;
        for (qsizetype idx = 0; idx < results.size(); ++idx) {
            EXPECT_EQ(words(back[cards.size() + idx].h4_raw), words(cards[idx].h4_raw));
            EXPECT_EQ(words(back[cards.size() + idx].body_text), words(cards[idx].body_text));
            file_tags << cards[idx].h4_raw;
        }
        names << file;
        tags << file_tags;
    }
    expect_libreoffice_opens(names, tags);
}

} // namespace
} // namespace tolvaris
