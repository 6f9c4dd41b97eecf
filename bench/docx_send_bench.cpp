// One card sent to a 5 MB Word document: the whole send as the window and
// `tolvaris-cli send` run it (checks, reading the package, rewriting the main
// document part, copying every other entry, renaming into place). Two kinds
// of 5 MB document: one of text (a long speech document, its main part about
// ten times its compressed size) and one whose size is mostly an image.
//
//   docx_send_bench
//   docx_send_bench --benchmark_filter=Text

#include "output/docx_send.h"

#include "docx_builder.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace tolvaris;

constexpr qint64 kTargetBytes = 5LL * 1024 * 1024;

// A vocabulary of made-up words, so that the text compresses about as real
// evidence does: the real documents' main parts are five to ten times their
// compressed size, this one between six and seven.
QList<QByteArray> make_vocabulary(QRandomGenerator& random) {
    QList<QByteArray> words;
    for (int word_idx = 0; word_idx < 1500; ++word_idx) {
        QByteArray word;
        const int length = 2 + random.bounded(9);
        for (int letter = 0; letter < length; ++letter)
            word += static_cast<char>('a' + random.bounded(26));
        words.append(word);
    }
    return words;
}

QByteArray random_words(QRandomGenerator& random, int count) {
    static const QList<QByteArray> kVocabulary = [] {
        QRandomGenerator seeded(7);
        return make_vocabulary(seeded);
    }();
    QByteArray text;
    for (int word_idx = 0; word_idx < count; ++word_idx) {
        if (word_idx > 0)
            text += ' ';
        // Common words often, rare ones seldom, as in prose.
        const int rank = static_cast<int>(std::pow(random.generateDouble(), 4.0) *
                                          static_cast<double>(kVocabulary.size()));
        text += kVocabulary[rank];
    }
    return text;
}

// One card as Word writes it: tag, citation, a body of plain, underlined,
// emphasised and highlighted runs.
QByteArray card_xml(QRandomGenerator& random) {
    const auto run = [](const QByteArray& props, const QByteArray& text) -> QByteArray {
        return "<w:r>" + (props.isEmpty() ? QByteArray() : "<w:rPr>" + props + "</w:rPr>") +
               "<w:t xml:space=\"preserve\">" + text + " </w:t></w:r>";
    };
    QByteArray xml = "<w:p><w:pPr><w:pStyle w:val=\"Heading4\"/></w:pPr>" +
                     run({}, random_words(random, 12)) + "</w:p><w:p>" +
                     run("<w:rStyle w:val=\"Style13ptBold\"/>", "Smith 19") +
                     run({}, random_words(random, 20)) + "</w:p>";
    for (int paragraph = 0; paragraph < 3; ++paragraph) {
        xml += "<w:p>";
        for (int span = 0; span < 8; ++span) {
            xml += run("<w:sz w:val=\"16\"/>", random_words(random, 10));
            xml += run("<w:rStyle w:val=\"StyleUnderline\"/>", random_words(random, 6));
            if (span % 2 == 0)
                xml += run("<w:rStyle w:val=\"Emphasis\"/><w:highlight w:val=\"cyan\"/>",
                           random_words(random, 4));
        }
        xml += "</w:p>";
    }
    return xml;
}

const QByteArray kDocumentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
const QByteArray kDocumentEnd = "<w:sectPr/></w:body></w:document>";

bool write_document(const QString& path, const QByteArray& body, const QByteArray& image) {
    QList<std::pair<QString, QByteArray>> entries = {
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
         "Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
        {QStringLiteral("word/document.xml"), kDocumentStart + body + kDocumentEnd},
        {QStringLiteral("word/styles.xml"), testing::docx_styles_xml()}};
    if (!image.isEmpty())
        entries.append({QStringLiteral("word/media/image1.png"), image});
    return testing::write_zip(path, entries, {QStringLiteral("word/media/image1.png")});
}

// A document of cards grown until its package is 5 MB, or of a few cards and
// an image that makes up the rest.
QString make_document(const QTemporaryDir& dir, bool mostly_image) {
    QRandomGenerator random(29);
    const QString path =
        dir.filePath(mostly_image ? QStringLiteral("image.docx") : QStringLiteral("text.docx"));
    QByteArray body;
    for (int card = 0; card < 200; ++card)
        body += card_xml(random);
    if (mostly_image) {
        QByteArray image(static_cast<qsizetype>(kTargetBytes), '\0');
        for (char& byte : image)
            byte = static_cast<char>(random.bounded(256));
        return write_document(path, body, image) ? path : QString();
    }
    // Grow the text by the compression the last write showed, until the
    // package reaches the size.
    while (true) {
        if (!write_document(path, body, {}))
            return {};
        const qint64 size = QFileInfo(path).size();
        if (size >= kTargetBytes)
            return path;
        const auto wanted = static_cast<qsizetype>(static_cast<double>(body.size()) *
                                                   static_cast<double>(kTargetBytes) /
                                                   static_cast<double>(size) * 1.01);
        while (body.size() < wanted)
            body += card_xml(random);
    }
}

// The uncompressed size of the main document part.
qint64 document_xml_size(const QString& path) {
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (archive == nullptr)
        return 0;
    zip_stat_t stat;
    const bool found = zip_stat(archive, "word/document.xml", 0, &stat) == 0;
    zip_discard(archive);
    return found ? static_cast<qint64>(stat.size) : 0;
}

SearchResult one_card() {
    SearchResult card;
    card.display_header = QStringLiteral("Deterrence holds -- leaders fear escalation");
    card.citation_md = QStringLiteral("**Smith 19** (Jane Smith, professor, 3/4/2019)");
    card.citation_text = QStringLiteral("Smith 19 (Jane Smith, professor, 3/4/2019)");
    card.full_section_text =
        QStringLiteral("#### Deterrence holds -- leaders fear escalation\n\n\n") +
        card.citation_md +
        QStringLiteral("\n\nStates [fear escalation]{.underline} and **[[never "
                       "risk]{.underline}]{.mark}** a war that \"no one wins\".\n\n");
    return card;
}

void send_one_card(benchmark::State& state, bool mostly_image) {
    const QTemporaryDir dir;
    const QString source = make_document(dir, mostly_image);
    if (source.isEmpty()) {
        state.SkipWithError("could not write the document");
        return;
    }
    const QString target = dir.filePath(QStringLiteral("speech.docx"));
    const QList<SearchResult> cards = {one_card()};
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        QFile::copy(source, target);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        state.ResumeTiming();
        send_cards_to_docx(target, cards);
    }
    state.counters["docx_MB"] = static_cast<double>(QFileInfo(source).size()) / (1024.0 * 1024.0);
    state.counters["document_xml_MB"] =
        static_cast<double>(document_xml_size(source)) / (1024.0 * 1024.0);
}

void BM_SendOneCardToText5MB(benchmark::State& state) {
    send_one_card(state, false);
}
void BM_SendOneCardToImage5MB(benchmark::State& state) {
    send_one_card(state, true);
}

BENCHMARK(BM_SendOneCardToText5MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SendOneCardToImage5MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
