// Damaged and hostile packages: each gives a clear reason and no crash, and
// an index update stores the other documents.

#include "convert/docx_converter.h"
#include "docx_builder.h"
#include "index/index_update.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tolvaris {
namespace {

using testing::DocxBuilder;
using testing::write_zip;

// Inserts `body` as raw XML, so the caller must pass escaped, balanced markup. Only the `w` prefix
// is bound here; any other prefix must be declared inside `body`, as the unknown_elements case
// does.
QByteArray document_with_body(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "</w:body></w:document>";
}

struct Damage {
    const char* name;
    // Returns false when the package could not be written, which the test asserts first so that a
    // setup failure is not taken for a converter result.
    std::function<bool(const QString& path)> write;
    // Compared as a prefix of the error text, so the converter may append detail after it.
    const char* reason; // empty: converts, with `contains` in the markdown
    const char* contains = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Damage`; without it, failures would print the struct as raw bytes.
void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

// A short write counts as failure. Empty `bytes` writes 0 of 0 and succeeds, leaving the
// zero-length file that empty_file needs.
bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Depth 2 gives open open inside close close, so `close` must list its end tags in the reverse
// order of `open`. Loops build the text, so the depth costs no stack here.
QByteArray nested(int depth, const char* open, const char* close, const QByteArray& inside) {
    QByteArray xml;
    xml.reserve(depth * 24 + inside.size());
    for (int level = 0; level < depth; ++level)
        xml += open;
    xml += inside;
    for (int level = 0; level < depth; ++level)
        xml += close;
    return xml;
}

// Each `name` also becomes a test name, so it must be unique and use only letters, digits and
// underscores.
const Damage kDamages[] = {
    {"not_a_zip", [](const QString& path) { return write_bytes(path, "plain text, no archive"); },
     "not a .docx file (no zip archive)"},
    {"empty_file", [](const QString& path) { return write_bytes(path, {}); },
     "not a .docx file (no zip archive)"},
    {"no_document_part",
     [](const QString& path) {
         return write_zip(path, {{QStringLiteral("word/styles.xml"), "<w:styles/>"}});
     },
     "word/document.xml is missing"},
    {"broken_xml",
     [](const QString& path) {
         return write_zip(path,
                          {{QStringLiteral("word/document.xml"), "<w:document><w:body><w:p>"}});
     },
     "word/document.xml is not well-formed XML"},
    {"zip_bomb",
     [](const QString& path) {
         // 64 MiB of one repeated byte deflates to a few tens of kilobytes.
         return write_zip(path, {{QStringLiteral("word/document.xml"),
                                  document_with_body(QByteArray(64 * 1024 * 1024, ' '))}});
     },
     "word/document.xml expands beyond the size limit"},
    {"deep_table_nesting",
     [](const QString& path) {
         // Three elements a level make 300000 nested elements, enough to exhaust the stack of a
         // reader that recurses per element. The innermost paragraph must still come out.
         return write_zip(
             path,
             {{QStringLiteral("word/document.xml"),
               document_with_body(nested(100000, "<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>",
                                         "<w:p><w:r><w:t>deep</w:t></w:r></w:p>"))}});
     },
     "", "deep"},
    {"deep_run_nesting",
     [](const QString& path) {
         // The wrappers sit inside one paragraph here, around a run, so the depth falls on the
         // reading of paragraph content, not of blocks.
         return write_zip(path, {{QStringLiteral("word/document.xml"),
                                  document_with_body("<w:p>" +
                                                     nested(100000, "<w:sdt><w:sdtContent>",
                                                            "</w:sdtContent></w:sdt>",
                                                            "<w:r><w:t>inner</w:t></w:r>") +
                                                     "</w:p>")}});
     },
     "", "inner"},
    {"unknown_elements",
     [](const QString& path) {
         // Unknown elements appear around a paragraph, beside a run and inside a run. The expected
         // blank line shows that both paragraphs survive and stay separate.
         return write_zip(path,
                          {{QStringLiteral("word/document.xml"),
                            document_with_body("<x:thing xmlns:x=\"urn:x\"><w:p><w:r><w:t>"
                                               "kept</w:t></w:r><x:odd/></w:p></x:thing>"
                                               "<w:p><w:r><w:weird/><w:t>too</w:t></w:r></w:p>")}});
     },
     "", "kept\n\ntoo\n"},
    {"broken_styles_and_notes",
     [](const QString& path) {
         // The styles and notes parts are both unparsable, yet the main part must convert. The
         // style id alone has to give the level-4 heading, and the newline right after "tag" shows
         // that the unresolved note 9 leaves no text there.
         return write_zip(path, {{QStringLiteral("word/document.xml"),
                                  document_with_body("<w:p><w:pPr><w:pStyle w:val=\"Tag\"/></w:pPr>"
                                                     "<w:r><w:t>tag</w:t><w:footnoteReference "
                                                     "w:id=\"9\"/></w:r></w:p>")},
                                 {QStringLiteral("word/styles.xml"), "<w:styles><w:style"},
                                 {QStringLiteral("word/footnotes.xml"), "<<<"}});
     },
     "", "#### tag\n"},
};

class DamagedDocument : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedDocument, GivesAReasonAndNeverCrashes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.docx"));
    ASSERT_TRUE(GetParam().write(path));
    const std::string reason = GetParam().reason;
    if (reason.empty()) {
        // The message operands are evaluated only on failure, so the second conversion does not
        // normally run. An exception here leaves the test body and fails the test.
        EXPECT_TRUE(convert_docx_file(path).contains(QString::fromUtf8(GetParam().contains)))
            << convert_docx_file(path).left(200).toStdString();
        return;
    }
    try {
        const QString markdown = convert_docx_file(path);
        ADD_FAILURE() << "converted: " << markdown.left(200).toStdString();
    } catch (const DocxConversionError& error) {
        // `substr` clamps to the length of the text, so a message shorter than `reason` compares
        // unequal instead of throwing.
        EXPECT_EQ(std::string(error.what()).substr(0, reason.size()), reason) << error.what();
    }
}
INSTANTIATE_TEST_SUITE_P(Packages, DamagedDocument, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain test, listed as DamagedDocument, while the table's cases run under
// Packages/DamagedDocument; a filter on one name does not select the other.
TEST(DamagedDocument, UpdateSkipsItAndStoresTheRest) {
    QTemporaryDir dir;
    ASSERT_TRUE(testing::write_cards_document(dir.filePath(QStringLiteral("Good.docx")),
                                              {QStringLiteral("Kept tag")}));
    ASSERT_TRUE(write_zip(dir.filePath(QStringLiteral("Broken.docx")),
                          {{QStringLiteral("word/document.xml"), "<w:document>"}}));
    ::testing::internal::CaptureStdout();
    UpdateMessage last;
    // Each message overwrites the one before, so the checks below see only the final one.
    run_index_update(dir.path(), [&](const UpdateMessage& message) { last = message; });
    // Ends the capture before any check runs. The assertions that can return early stand before
    // the capture starts, so none can leave stdout redirected.
    const QString console = QString::fromStdString(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(last.kind, QStringLiteral("db_complete")) << last.text.toStdString();
    EXPECT_EQ(last.documents, 1);
    EXPECT_EQ(last.cards, 1);
    // Repeats the reason text of the broken_xml case, so a change of wording must be made in both
    // places.
    EXPECT_TRUE(console.contains(
        QStringLiteral("[SKIPPED] Broken.docx — word/document.xml is not well-formed XML")))
        << console.toStdString();
}

} // namespace
} // namespace tolvaris
