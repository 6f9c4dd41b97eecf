// Cards written into .docx packages: the runs each format gives, the styles a
// document offers or gets, what an append changes and what it must leave
// alone, the targets that are refused, and a failure halfway through.

#include "convert/docx_converter.h"
#include "index/index_builder.h"
#include "output/docx_card_styles.h"
#include "output/docx_card_xml.h"
#include "output/docx_send.h"

#include "docx_builder.h"
#include "package_entries.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tolvaris {
namespace {

using testing::DocxBuilder;
using testing::package_entries;
using testing::package_entry;
using testing::PackageEntry;

// A card as a store gives it: the section markdown in the converter's layout.
SearchResult make_card(const QString& tag, const QString& citation_md,
                       const QStringList& body = {}) {
    SearchResult card;
    card.display_header = tag;
    card.citation_md = citation_md;
    card.citation_text = strip_markdown_formatting(citation_md);
    QString section = QStringLiteral("#### ") + tag + QStringLiteral("\n\n\n");
    if (!citation_md.isEmpty())
        section += citation_md + QStringLiteral("\n\n");
    for (const QString& paragraph : body)
        section += paragraph + QStringLiteral("\n\n");
    card.full_section_text = section;
    return card;
}

const DocxCardStyles kVerbatimIds{QStringLiteral("Heading4"), QStringLiteral("Style13ptBold"),
                                  QStringLiteral("Emphasis"), QStringLiteral("StyleUnderline")};

QByteArray run(const QByteArray& props, const QByteArray& text) {
    return "<w:r>" + (props.isEmpty() ? QByteArray() : "<w:rPr>" + props + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// As text, so that a mismatch prints readably.
QString last_paragraph(const QByteArray& xml) {
    return QString::fromUtf8(xml.mid(xml.lastIndexOf("<w:p>")));
}

struct RunCase {
    const char* markdown;
    const char* text;   // the w:t content
    const char* styled; // run properties with the card styles
    const char* direct; // run properties without them
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.markdown;
}

class DocxRunFormat : public ::testing::TestWithParam<RunCase> {};

TEST_P(DocxRunFormat, TakesItsStyleOrItsDirectFormatting) {
    const RunCase& c = GetParam();
    const SearchResult card = make_card(QStringLiteral("Tag"), QStringLiteral("**Smith 19**"),
                                        {QStringLiteral("First"), QString::fromUtf8(c.markdown)});
    const QString expected_styled = QString::fromUtf8("<w:p>" + run(c.styled, c.text) + "</w:p>");
    const QString expected_direct = QString::fromUtf8("<w:p>" + run(c.direct, c.text) + "</w:p>");
    EXPECT_EQ(last_paragraph(build_docx_cards_xml({card}, kVerbatimIds, QStringLiteral("cyan"))),
              expected_styled);
    EXPECT_EQ(last_paragraph(build_docx_cards_xml({card}, {}, QStringLiteral("cyan"))),
              expected_direct);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DocxRunFormat,
    ::testing::Values(RunCase{"plain", "plain", "<w:sz w:val=\"16\"/>", "<w:sz w:val=\"16\"/>"},
                      RunCase{"[under]{.underline}", "under",
                              "<w:rStyle w:val=\"StyleUnderline\"/>", "<w:u w:val=\"single\"/>"},
                      RunCase{"**bold**", "bold", "<w:rStyle w:val=\"Emphasis\"/>",
                              "<w:b/><w:u w:val=\"single\"/>"},
                      RunCase{"[**both**]{.underline}", "both", "<w:rStyle w:val=\"Emphasis\"/>",
                              "<w:b/><w:u w:val=\"single\"/>"},
                      RunCase{"*it*", "it", "<w:i/>", "<w:i/>"},
                      RunCase{"[*ui*]{.underline}", "ui",
                              "<w:rStyle w:val=\"StyleUnderline\"/><w:i/>",
                              "<w:i/><w:u w:val=\"single\"/>"},
                      // Highlighted text is underlined as well.
                      RunCase{"[hl]{.mark}", "hl",
                              "<w:rStyle w:val=\"StyleUnderline\"/><w:highlight w:val=\"cyan\"/>",
                              "<w:highlight w:val=\"cyan\"/><w:u w:val=\"single\"/>"},
                      RunCase{"**[bh]{.mark}**", "bh",
                              "<w:rStyle w:val=\"Emphasis\"/><w:highlight w:val=\"cyan\"/>",
                              "<w:b/><w:highlight w:val=\"cyan\"/><w:u w:val=\"single\"/>"},
                      RunCase{"a < b & c\x01", "a &lt; b &amp; c", "<w:sz w:val=\"16\"/>",
                              "<w:sz w:val=\"16\"/>"}));

TEST(DocxCardXml, TagAndCitationTakeTheirStylesAndEmptyParagraphsAreLeftOut) {
    const SearchResult card =
        make_card(QStringLiteral("Tag [one]{.underline}"), QStringLiteral("**Smith 19** (Jane)"),
                  {QStringLiteral("[]{.underline}"), QStringLiteral("Body")});
    const QByteArray tag =
        "<w:p><w:pPr><w:pStyle w:val=\"Heading4\"/></w:pPr>" + run({}, "Tag one") + "</w:p>";
    const QByteArray cite = "<w:p>" + run("<w:rStyle w:val=\"Style13ptBold\"/>", "Smith 19") +
                            run({}, " (Jane)") + "</w:p>";
    const QByteArray body = "<w:p>" + run("<w:sz w:val=\"16\"/>", "Body") + "</w:p>";
    EXPECT_EQ(QString::fromUtf8(build_docx_cards_xml({card}, kVerbatimIds, QStringLiteral("cyan"))),
              QString::fromUtf8(tag + cite + body));

    // Without styles: a bold 13-point tag at outline level 4, a bold 13-point
    // author-date; a citation without bold is bold as a whole.
    const SearchResult plain_cite =
        make_card(QStringLiteral("Tag"), QStringLiteral("Smith 19 (Jane)"));
    const QByteArray bold13 = "<w:b/><w:sz w:val=\"26\"/>";
    EXPECT_EQ(QString::fromUtf8(build_docx_cards_xml({plain_cite}, {}, QStringLiteral("cyan"))),
              QString::fromUtf8("<w:p><w:pPr><w:outlineLvl w:val=\"3\"/></w:pPr>" +
                                run(bold13, "Tag") + "</w:p><w:p>" +
                                run(bold13, "Smith 19 (Jane)") + "</w:p>"));
}

struct HighlightCase {
    const char* color;
    const char* word_name; // nullptr: not a highlight colour
};

void PrintTo(const HighlightCase& c, std::ostream* os) {
    *os << c.color;
}

class WordHighlightName : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(WordHighlightName, IsTheNearestWordColour) {
    const std::optional<QString> name = word_highlight_name(QString::fromUtf8(GetParam().color));
    if (GetParam().word_name == nullptr)
        EXPECT_FALSE(name.has_value()) << name->toStdString();
    else
        EXPECT_EQ(name, QString::fromUtf8(GetParam().word_name));
}

INSTANTIATE_TEST_SUITE_P(
    Colors, WordHighlightName,
    ::testing::Values(HighlightCase{"cyan", "cyan"}, HighlightCase{"DarkBlue", "darkBlue"},
                      HighlightCase{"#00FFEF", "cyan"}, HighlightCase{"#FDE68A", "yellow"},
                      HighlightCase{"#86EFAC", "green"}, HighlightCase{"#F9A8D4", "magenta"},
                      HighlightCase{"#93C5FD", "blue"}, HighlightCase{"#800000", "darkRed"},
                      HighlightCase{"#0f0", "green"}, HighlightCase{"#FFFFFF", "lightGray"},
                      HighlightCase{"#101010", "black"}, HighlightCase{"white", nullptr},
                      HighlightCase{"pink", nullptr}, HighlightCase{"#12345", nullptr},
                      HighlightCase{"#GGGGGG", nullptr}));

// A styles part of the default styles and `styles`.
QByteArray styles_part(const QByteArray& styles) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:styles xmlns:w=\"") +
           kWordNamespace +
           "\"><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
           "<w:name w:val=\"Normal\"/></w:style>" +
           styles + "</w:styles>";
}

struct StylesCase {
    const char* label;
    QByteArray styles;
    DocxCardStyles expected;
    int added; // how many definitions the plan adds
};

void PrintTo(const StylesCase& c, std::ostream* os) {
    *os << c.label;
}

class CardStylesFallback : public ::testing::TestWithParam<StylesCase> {};

TEST_P(CardStylesFallback, UsesTheDocumentsOwnStylesAndAddsTheMissing) {
    const std::optional<CardStylesPlan> plan = plan_card_styles(styles_part(GetParam().styles));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->styles.tag, GetParam().expected.tag);
    EXPECT_EQ(plan->styles.cite, GetParam().expected.cite);
    EXPECT_EQ(plan->styles.emphasis, GetParam().expected.emphasis);
    EXPECT_EQ(plan->styles.underline, GetParam().expected.underline);
    EXPECT_EQ(plan->added_definitions.count("<w:style "), GetParam().added);
}

QByteArray style(const char* type, const char* id, const char* name, const char* alias = nullptr) {
    QByteArray xml = QByteArray("<w:style w:type=\"") + type + "\" w:styleId=\"" + id +
                     "\"><w:name w:val=\"" + name + "\"/>";
    if (alias != nullptr)
        xml += QByteArray("<w:aliases w:val=\"") + alias + "\"/>";
    return xml + "</w:style>";
}

INSTANTIATE_TEST_SUITE_P(
    Documents, CardStylesFallback,
    ::testing::Values(
        StylesCase{"verbatim",
                   style("paragraph", "Heading4", "heading 4", "Tag") +
                       style("character", "Style13ptBold", "Style 13 pt Bold", "Cite") +
                       style("character", "Emphasis", "Emphasis") +
                       style("character", "StyleUnderline", "Style Underline", "Underline"),
                   kVerbatimIds, 0},
        StylesCase{"tag style over heading 4, aliases with spaces",
                   style("paragraph", "Heading4", "heading 4") + style("paragraph", "TagX", "Tag") +
                       style("character", "C1", "Old Cite", "Card, Cite") +
                       style("character", "E", "emphasis") +
                       style("character", "U", "Style, Underline"),
                   {QStringLiteral("TagX"), QStringLiteral("C1"), QStringLiteral("E"),
                    QStringLiteral("U")},
                   0},
        StylesCase{"none", {}, kVerbatimIds, 4},
        // A paragraph style named Cite is no character style; an id in use
        // is not taken again.
        StylesCase{"clashes",
                   style("paragraph", "Cite", "Cite") +
                       style("character", "Heading4", "Something else") +
                       style("character", "Emphasis", "Emphasis"),
                   {QStringLiteral("Heading41"), QStringLiteral("Style13ptBold"),
                    QStringLiteral("Emphasis"), QStringLiteral("StyleUnderline")},
                   3}));

TEST(CardStylesFallback, AStylesPartWithoutWordsNamespaceIsNotPlanned) {
    EXPECT_FALSE(plan_card_styles("<styles/>").has_value());
    EXPECT_FALSE(plan_card_styles("not xml <").has_value());
    EXPECT_FALSE(
        plan_card_styles("<x:styles xmlns:x=\"" + QByteArray(kWordNamespace) + "\"/>").has_value());
}

QList<ExtractedCard> read_back(const QString& path) {
    return IndexBuilder().extract_cards(convert_docx_file(path));
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DocxSend : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    QStringList folder() const {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // An existing speech document: one card, Verbatim heading styles.
    QString speech(const char* name) const {
        DocxBuilder doc;
        doc.heading(4, QStringLiteral("Existing tag"));
        doc.paragraph(QString(), {{QStringLiteral("Lee 20"), testing::DocxRun::Bold},
                                  {QStringLiteral(" (Ann Lee)")}});
        doc.text(QStringLiteral("Existing body"));
        doc.numbering("<w:abstractNum w:abstractNumId=\"0\"/>");
        EXPECT_TRUE(doc.write(path(name)));
        return path(name);
    }

    const QList<SearchResult> cards_ = {
        make_card(QStringLiteral("First tag"), QStringLiteral("**Smith 19** (Jane Smith)"),
                  {QStringLiteral("Plain [underlined words]{.underline} and "
                                  "[[highlighted words]{.underline}]{.mark}")}),
        make_card(QStringLiteral("Second tag & more"), QStringLiteral("Doe 20"),
                  {QStringLiteral("**Emphasised** text")})};
    QTemporaryDir dir_;
};

TEST_F(DocxSend, ANewDocumentReadsBackAsTheCards) {
    const DocxSendReport report = send_cards_to_docx(path("new.docx"), cards_);
    EXPECT_TRUE(report.created);
    const QList<ExtractedCard> cards = read_back(path("new.docx"));
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].h4_raw, QStringLiteral("First tag"));
    EXPECT_EQ(cards[0].citation_md, QStringLiteral("**Smith 19** (Jane Smith)"));
    EXPECT_EQ(cards[0].body_text, QStringLiteral("Plain underlined words and highlighted words"));
    EXPECT_EQ(cards[0].emphasized_text, QStringLiteral("underlined words highlighted words"));
    EXPECT_TRUE(cards[0].section_md.contains(QStringLiteral("{.mark}")));
    EXPECT_EQ(cards[1].h4_raw, QStringLiteral("Second tag & more"));
    EXPECT_EQ(cards[1].citation, QStringLiteral("Doe 20"));
    EXPECT_EQ(cards[1].emphasized_text, QStringLiteral("Emphasised"));
    EXPECT_EQ(folder(), QStringList{QStringLiteral("new.docx")});
}

TEST_F(DocxSend, AppendingChangesOnlyTheDocumentAndOnceTheStyles) {
    const QString target = speech("1AC.docx");
    const QList<PackageEntry> before = package_entries(target);
    const DocxSendReport first = send_cards_to_docx(target, {cards_[0]});
    EXPECT_FALSE(first.created);
    // The builder's styles have Emphasis and the Tag style but no character
    // cite or underline style: those two are added.
    EXPECT_TRUE(first.styles_added);
    const QList<PackageEntry> after = package_entries(target);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype idx = 0; idx < before.size(); ++idx) {
        EXPECT_EQ(after[idx].name, before[idx].name);
        if (before[idx].name == QLatin1String("word/document.xml") ||
            before[idx].name == QLatin1String("word/styles.xml"))
            continue;
        EXPECT_TRUE(after[idx] == before[idx]) << before[idx].name.toStdString();
    }
    const auto content = [](const QList<PackageEntry>& entries, const char* name) {
        for (const PackageEntry& entry : entries) {
            if (entry.name == QLatin1String(name))
                return entry.content;
        }
        return QByteArray();
    };
    // What was there stays as written: the cards go before the final sectPr,
    // the new styles at the end of the styles part.
    const QByteArray old_document = content(before, "word/document.xml");
    const QByteArray new_document = content(after, "word/document.xml");
    const qsizetype sect = old_document.lastIndexOf("<w:sectPr/>");
    EXPECT_TRUE(new_document.startsWith(old_document.left(sect)));
    EXPECT_TRUE(new_document.endsWith(old_document.mid(sect)));
    const QByteArray old_styles = content(before, "word/styles.xml");
    const QByteArray new_styles = content(after, "word/styles.xml");
    const qsizetype styles_end = old_styles.lastIndexOf("</w:styles>");
    EXPECT_TRUE(new_styles.startsWith(old_styles.left(styles_end)));
    EXPECT_EQ(new_styles.count("<w:style "), old_styles.count("<w:style ") + 2);

    const QList<ExtractedCard> cards = read_back(target);
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].h4_raw, QStringLiteral("Existing tag"));
    EXPECT_EQ(cards[1].h4_raw, QStringLiteral("First tag"));
    EXPECT_EQ(cards[1].citation_md, QStringLiteral("**Smith 19** (Jane Smith)"));

    // The styles are there now: a second send leaves styles.xml as it is.
    EXPECT_FALSE(send_cards_to_docx(target, {cards_[1]}).styles_added);
    EXPECT_EQ(package_entry(target, QStringLiteral("word/styles.xml")), new_styles);
    EXPECT_EQ(read_back(target).size(), 3);
    EXPECT_EQ(folder(), QStringList{QStringLiteral("1AC.docx")});
}

struct RefusedCase {
    const char* label;
    const char* target;
    // Prepares the folder; `speech` writes a document under the given name.
    std::function<void(const QDir&, const std::function<void(const char*)>& speech)> setup;
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.label;
}

void touch(const QDir& dir, const QString& name, const QByteArray& bytes = "lock") {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class DocxSendRefused : public DocxSend, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DocxSendRefused, SaysWhyAndChangesNothing) {
    const RefusedCase& c = GetParam();
    c.setup(QDir(dir_.path()), [this](const char* name) { speech(name); });
    const QString target = path(c.target);
    const QByteArray before = file_bytes(target);
    const QStringList files = folder();
    try {
        send_cards_to_docx(target, cards_);
        ADD_FAILURE() << "the send went through";
    } catch (const DocxSendError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(c.message)))
            << error.what();
    }
    EXPECT_EQ(file_bytes(target), before);
    EXPECT_EQ(folder(), files);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

const auto kOpenMessage = "is open in Word or LibreOffice: close it there";

INSTANTIATE_TEST_SUITE_P(
    Targets, DocxSendRefused,
    ::testing::Values(
        RefusedCase{"word owner file", "Speech.docx",
                    [](const QDir& dir, const auto& speech) {
                        speech("Speech.docx");
                        touch(dir, QStringLiteral("~$Speech.docx"));
                    },
                    kOpenMessage},
        RefusedCase{"word owner file of a long name", "Speech 1AC.docx",
                    [](const QDir& dir, const auto& speech) {
                        speech("Speech 1AC.docx");
                        touch(dir, QStringLiteral("~$eech 1AC.docx"));
                    },
                    kOpenMessage},
        RefusedCase{
            "libreoffice lock, document not yet there", "New.docx",
            [](const QDir& dir, const auto&) { touch(dir, QStringLiteral(".~lock.New.docx#")); },
            kOpenMessage},
        RefusedCase{"read-only", "Speech.docx",
                    [](const QDir& dir, const auto& speech) {
                        speech("Speech.docx");
                        QFile::setPermissions(dir.filePath(QStringLiteral("Speech.docx")),
                                              QFile::ReadOwner | QFile::ReadUser);
                    },
                    "'Speech.docx' is read-only"},
        RefusedCase{"not named .docx", "Speech.doc", [](const QDir&, const auto&) {},
                    "'Speech.doc' is not a .docx file"},
        RefusedCase{"not a zip", "Notes.docx",
                    [](const QDir& dir, const auto&) {
                        touch(dir, QStringLiteral("Notes.docx"), "plain text");
                    },
                    "'Notes.docx' is not a Word document that cards can be added to (it is not "
                    "a zip package)"},
        RefusedCase{"a zip without a document", "Other.docx",
                    [](const QDir& dir, const auto&) {
                        ASSERT_TRUE(testing::write_zip(dir.filePath(QStringLiteral("Other.docx")),
                                                       {{QStringLiteral("a.txt"), "a"}}));
                    },
                    "it has no word/document.xml"},
        RefusedCase{"a body Word does not write", "Odd.docx",
                    [](const QDir& dir, const auto&) {
                        ASSERT_TRUE(testing::write_zip(dir.filePath(QStringLiteral("Odd.docx")),
                                                       {{QStringLiteral("word/document.xml"),
                                                         "<document><body/></document>"}}));
                    },
                    "is not a document body Word writes"}));

// The local header of entry `name` made to claim extra fields past the end of
// the file: the archive still opens (its central directory is sound), but
// copying that entry fails.
void damage_local_header(const QString& path, const QByteArray& name) {
    QByteArray bytes = file_bytes(path);
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0;
         at = bytes.indexOf("PK\x03\x04", at + 4)) {
        const auto name_length =
            static_cast<qsizetype>(static_cast<unsigned char>(bytes[at + 26]) |
                                   (static_cast<unsigned char>(bytes[at + 27]) << 8));
        if (bytes.mid(at + 30, name_length) == name) {
            bytes[at + 28] = '\xFF';
            bytes[at + 29] = '\xFF';
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            return;
        }
    }
    FAIL() << "no entry " << name.toStdString();
}

TEST_F(DocxSend, AFailureWhileWritingLeavesTheDocumentAsItWas) {
    const QString target = speech("1AC.docx");
    // The last entry the builder writes, copied after the new document part.
    damage_local_header(target, "word/_rels/document.xml.rels");
    const QByteArray before = file_bytes(target);
    try {
        send_cards_to_docx(target, cards_);
        ADD_FAILURE() << "the send went through";
    } catch (const DocxSendError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what())
                        .startsWith(QStringLiteral("Could not write '1AC.docx': ")))
            << error.what();
        EXPECT_TRUE(
            QString::fromUtf8(error.what()).endsWith(QStringLiteral("The document is unchanged.")));
    }
    EXPECT_EQ(file_bytes(target), before);
    EXPECT_EQ(folder(), QStringList{QStringLiteral("1AC.docx")});
}

struct BodyEndCase {
    const char* label;
    const char* body;  // the content of w:body, or the whole element for "<w:body/>"
    const char* after; // what follows the cards in the written part
    bool stored;       // the part is stored, not deflated
};

void PrintTo(const BodyEndCase& c, std::ostream* os) {
    *os << c.label;
}

class DocxBodyEnd : public DocxSend, public ::testing::WithParamInterface<BodyEndCase> {};

TEST_P(DocxBodyEnd, CardsGoBeforeTheBodysSectionProperties) {
    const BodyEndCase& c = GetParam();
    const QByteArray body = QByteArray(c.body);
    const QByteArray xml =
        QByteArray("<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"") + kWordNamespace + "\">" +
        (body.startsWith("<w:body/>") ? body : "<w:body>" + body + "</w:body>") + "</w:document>";
    const QString target = path("body.docx");
    ASSERT_TRUE(testing::write_zip(target, {{QStringLiteral("word/document.xml"), xml}},
                                   c.stored ? QStringList{QStringLiteral("word/document.xml")}
                                            : QStringList{}));
    send_cards_to_docx(target, {cards_[0]});
    const QByteArray written = package_entry(target, QStringLiteral("word/document.xml"));
    // No styles part: the tag is formatted directly.
    const qsizetype cards_at = written.indexOf("<w:p><w:pPr><w:outlineLvl");
    ASSERT_GE(cards_at, 0);
    const qsizetype cards_end = written.lastIndexOf("</w:p>") + 6;
    EXPECT_EQ(QString::fromUtf8(written.mid(cards_end)), QString::fromUtf8(c.after));
    EXPECT_EQ(read_back(target).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DocxBodyEnd,
    ::testing::Values(
        BodyEndCase{"final section properties",
                    "<w:p/><w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr>",
                    "<w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr></w:body></w:document>", false},
        BodyEndCase{
            "a section change inside them",
            "<w:p><w:pPr><w:sectPr/></w:pPr></w:p><w:sectPr w:rsidR=\"1\"><w:sectPrChange "
            "w:id=\"1\"><w:sectPr/></w:sectPrChange></w:sectPr>\n",
            "<w:sectPr w:rsidR=\"1\"><w:sectPrChange w:id=\"1\"><w:sectPr/></w:sectPrChange>"
            "</w:sectPr>\n</w:body></w:document>",
            false},
        BodyEndCase{"no section properties", "<w:p/>", "</w:body></w:document>", true},
        BodyEndCase{"an empty body", "<w:body/>", "</w:body></w:document>", true}));

// Word cannot be run here; LibreOffice and unzip stand in for the programs
// that open what we write.
TEST_F(DocxSend, LibreOfficeOpensNewAndAppendedDocuments) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    ASSERT_FALSE(soffice.isEmpty() || pdftotext.isEmpty() || unzip.isEmpty())
        << "soffice, pdftotext and unzip are needed: run scripts/install-deps";
    send_cards_to_docx(path("new.docx"), cards_);
    send_cards_to_docx(speech("appended.docx"), cards_);
    for (const char* name : {"new.docx", "appended.docx"}) {
        QProcess test;
        test.start(unzip, {QStringLiteral("-tq"), path(name)});
        ASSERT_TRUE(test.waitForFinished(60000));
        EXPECT_EQ(test.exitCode(), 0) << name << test.readAllStandardOutput().toStdString();
    }
    QProcess convert;
    convert.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + path("profile"),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                            QStringLiteral("pdf"), QStringLiteral("--outdir"), path("pdf"),
                            path("new.docx"), path("appended.docx")});
    ASSERT_TRUE(convert.waitForFinished(180000));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    for (const char* name : {"new", "appended"}) {
        QProcess text;
        text.start(pdftotext, {dir_.filePath(QStringLiteral("pdf/%1.pdf").arg(QLatin1String(name))),
                               QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(60000));
        const QString pdf_text = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(pdf_text.contains(QStringLiteral("First tag"))) << name;
        EXPECT_TRUE(pdf_text.contains(QStringLiteral("Second tag & more"))) << name;
        EXPECT_TRUE(pdf_text.contains(QStringLiteral("highlighted words"))) << name;
    }
}

} // namespace
} // namespace tolvaris
