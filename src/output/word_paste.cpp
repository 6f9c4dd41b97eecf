/*
 * Writes one card into an open Word document, and lists the documents it could go to.
 * paste_card_to_word connects, settles the target with resolve_word_doc and has
 * insert_formatted_card write tag, citation and body in that order. One CardInserter carries the
 * insertion point through all three, so the order of the calls is the order of the text. Text goes
 * in first and is then formatted through the range it fills. A WordError that no fallback handles
 * travels up to the two functions taking a WordAutomation, which turn it into a status.
 */
#include "output/word_paste.h"

#include "model/markdown_text.h"
#include "model/span_parser.h"
#include "output/card_walk.h"

#include <QHash>

#include <algorithm>
#include <exception>

namespace tolvaris {

namespace {

// The two fallback sizes apply where the document's style cannot be used. The citation size and
// the plain body size are set directly, whatever styles the document has.
constexpr float kTagFallbackPoints = 13;
constexpr float kCitationPoints = 13;
constexpr float kEmphasisFallbackPoints = 11;
constexpr float kPlainBodyPoints = 8;

// Word ends a paragraph at a carriage return, so one inside a citation would split its line. A
// space of the same length takes its place.
QString without_carriage_returns(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Inserts at a position that moves forward with every text, and looks each
// style up once per card: every automation call is a round trip to Word.
class CardInserter {
public:
    // Holds a reference to `doc`, which must outlive the inserter.
    CardInserter(WordDocument& doc, long insertion_point)
        : doc_(doc), insertion_point_(insertion_point) {}

    [[nodiscard]] long insertion_point() const { return insertion_point_; }

    // Inserts `text` at the insertion point and returns the range it now fills.
    std::unique_ptr<WordRange> insert(const QString& text) {
        // The new end is read back from Word, not computed from the text length. With the point at
        // 120, "Tax\n" fills 120 to 124, the returned range is Range(120, 124) and the next text
        // starts at 124.
        const long start = insertion_point_;
        std::unique_ptr<WordRange> empty = doc_.Range(start, start);
        empty->InsertAfter(to_word_text(text));
        insertion_point_ = empty->End();
        return doc_.Range(start, insertion_point_);
    }

    // Applies the first of `names` the document has; false when none applies.
    bool apply_style(WordRange& range, std::initializer_list<const char16_t*> names) {
        // The order of `names` is the order of preference. A false result leaves the formatting to
        // the caller, which then sets the font directly.
        for (const char16_t* name : names) {
            const WordStyle* style = lookup(name);
            if (style == nullptr)
                continue;
            try {
                range.put_Style(*style);
                return true;
            } catch (const WordError&) {
                // Assigning can fail where the lookup did not: try the next name.
            }
        }
        return false;
    }

private:
    // Returns null for a style the document lacks, and caches that null too, so a missing style
    // costs one failed call per card and not one per span. The map owns the style, so the returned
    // pointer holds as long as the inserter lives.
    const WordStyle* lookup(const char16_t* name) {
        const QString key = QString::fromUtf16(name);
        auto found = styles_.find(key);
        if (found == styles_.end()) {
            std::shared_ptr<WordStyle> style;
            try {
                style = doc_.Styles(name);
            } catch (const WordError&) {
                // The document has no such style; remembered as absent.
            }
            found = styles_.insert(key, style);
        }
        return found.value().get();
    }

    WordDocument& doc_;
    long insertion_point_;
    QHash<QString, std::shared_ptr<WordStyle>> styles_;
};

// The line feed goes in with the tag, so the range given the style is the complete paragraph.
void insert_tag(CardInserter& inserter, const SearchResult& result) {
    std::unique_ptr<WordRange> tag =
        inserter.insert(strip_markdown_formatting(result.display_header) + QLatin1Char('\n'));
    if (inserter.apply_style(*tag, {u"Heading 4"}))
        return;
    std::unique_ptr<WordFont> font = tag->Font();
    font->put_Bold(true);
    font->put_Size(kTagFallbackPoints);
}

// The citation pieces at 13 points, each bold or not; a citation without a bold
// piece is one bold piece, and its line feed is bold with it.
void insert_citation(CardInserter& inserter, const SearchResult& result) {
    // Without a citation nothing is inserted, not even an empty line, and the body follows the tag
    // directly.
    const std::optional<QList<CitationPiece>> pieces = read_card_citation(result);
    if (!pieces)
        return;
    // An empty list counts as wholly bold as well, and gives a line feed alone.
    const bool wholly_bold =
        std::all_of(pieces->begin(), pieces->end(), [](const auto& piece) { return piece.bold; });
    // One insertion for the joined text saves the round trips that separate pieces would cost.
    if (wholly_bold) {
        QString text;
        for (const CitationPiece& piece : *pieces)
            text += piece.text;
        std::unique_ptr<WordFont> font =
            inserter.insert(without_carriage_returns(text) + QLatin1Char('\n'))->Font();
        font->put_Bold(true);
        font->put_Size(kCitationPoints);
        return;
    }
    // Bold is written for the plain pieces too, so that a piece cannot take over the bold of its
    // neighbour.
    for (const CitationPiece& piece : *pieces) {
        std::unique_ptr<WordFont> font =
            inserter.insert(without_carriage_returns(piece.text))->Font();
        font->put_Bold(piece.bold);
        font->put_Size(kCitationPoints);
    }
    inserter.insert(QStringLiteral("\n"));
}

// Bold outranks underline and underline outranks italic, and just the first one present picks the
// style: a bold and underlined span gets "Emphasis" alone. The highlight is independent of that
// choice, and is set last, over whichever style or font was applied.
void format_span(CardInserter& inserter, WordRange& range, FormatSet formats) {
    if (formats.has(Format::bold)) {
        if (!inserter.apply_style(range, {u"Emphasis"})) {
            std::unique_ptr<WordFont> font = range.Font();
            font->put_Bold(true);
            font->put_Underline(true);
            font->put_Size(kEmphasisFallbackPoints);
        }
    } else if (formats.has(Format::underline)) {
        // Two spellings of the same style name are tried, in this order, before the direct font
        // formatting.
        if (!inserter.apply_style(range, {u"Style, Underline", u"Style Underline"})) {
            std::unique_ptr<WordFont> font = range.Font();
            font->put_Underline(true);
            font->put_Size(kEmphasisFallbackPoints);
        }
    } else if (formats.has(Format::italic)) {
        if (!inserter.apply_style(range, {u"Emphasis"})) {
            std::unique_ptr<WordFont> font = range.Font();
            font->put_Italic(true);
            font->put_Underline(true);
            font->put_Size(kEmphasisFallbackPoints);
        }
    } else {
        range.Font()->put_Size(kPlainBodyPoints);
    }
    if (formats.has(Format::mark))
        range.put_HighlightColorIndex(kWordTurquoise);
}

// One span's place in its paragraph, recorded while the text is joined, so that it can be
// formatted once the paragraph is in the document.
struct PlacedSpan {
    long start = 0; // offsets within the paragraph text
    long end = 0;
    FormatSet formats; // normalised
};

// Inserts the paragraph in one call and formats its spans afterwards. Formatting adds no
// characters, so the recorded offsets stay right. With the paragraph at 200, the spans "Tax " and
// "cuts" become the ranges 200 to 204 and 204 to 208, and the line feed at 208 belongs to neither.
void insert_body_paragraph(CardInserter& inserter, WordDocument& doc, const QList<Span>& spans) {
    QString text;
    QList<PlacedSpan> placed;
    for (const Span& span : spans) {
        const long start = static_cast<long>(text.size());
        text += span.text;
        placed.append({start, static_cast<long>(text.size()), span.formats});
    }
    // A paragraph of white space alone is dropped and leaves no blank line.
    if (text.trimmed().isEmpty())
        return;
    const long paragraph_start = inserter.insertion_point();
    inserter.insert(text + QLatin1Char('\n'));
    for (const PlacedSpan& span : placed) {
        std::unique_ptr<WordRange> range =
            doc.Range(paragraph_start + span.start, paragraph_start + span.end);
        format_span(inserter, *range, span.formats);
    }
}

// Never returns an empty text, so a failed outcome has something to show.
QString describe(const std::exception& error) {
    const QString text = QString::fromUtf8(error.what()).trimmed();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

} // namespace

// QString holds UTF-16 too, so the length is unchanged and offsets counted in a QString can be
// used as Word positions.
std::u16string to_word_text(const QString& text) {
    return text.toStdU16String();
}

QString from_word_text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Starting at the end of the range keeps text the user has selected: the card follows it and does
// not replace it.
long insert_formatted_card(WordDocument& doc, WordRange& insert_range, const SearchResult& result) {
    CardInserter inserter(doc, insert_range.End());
    insert_tag(inserter, result);
    insert_citation(inserter, result);
    for (const QList<Span>& spans : read_card_body(result).paragraphs)
        insert_body_paragraph(inserter, doc, spans);
    return inserter.insertion_point();
}

// Of several open documents with the same name, the first in Word's order wins.
ResolvedWordDoc resolve_word_doc(WordApplication& word,
                                 std::optional<QString>& active_word_doc_name) {
    ResolvedWordDoc resolved;
    if (active_word_doc_name.has_value()) {
        const std::u16string wanted = to_word_text(*active_word_doc_name);
        try {
            std::unique_ptr<WordDocuments> documents = word.Documents();
            const long count = documents->Count();
            for (long doc_idx = 1; doc_idx <= count; ++doc_idx) {
                std::unique_ptr<WordDocument> doc = documents->Item(doc_idx);
                if (doc->Name() == wanted) {
                    resolved.doc = std::move(doc);
                    return resolved;
                }
            }
        } catch (const WordError&) {
            // A document list that cannot be read does not hold the target.
        }
        // Reached when no document matched or the list could not be read. The caller's own
        // variable is reset, so the next paste goes straight to the active document.
        active_word_doc_name.reset();
        resolved.target_cleared = true;
    }
    resolved.doc = word.ActiveDocument();
    return resolved;
}

// The outcome starts as failed and changes to pasted after the last Word call.
WordPasteOutcome paste_card_to_word(WordAutomation& automation, const SearchResult& result,
                                    std::optional<QString>& active_word_doc_name) {
    using Status = WordPasteOutcome::Status;
    WordPasteOutcome outcome;
    if (!automation.is_available()) {
        outcome.status = Status::unavailable;
        return outcome;
    }
    try {
        // Declared before the other handles and so destroyed after them, as they are valid only
        // while this connection lives.
        std::unique_ptr<WordApplication> word = automation._get_word_app();
        if (!word) {
            outcome.status = Status::word_not_found;
            return outcome;
        }
        // Checked ahead of the target, because ActiveDocument throws when nothing is open and the
        // result would be a general failure.
        if (word->Documents()->Count() == 0) {
            outcome.status = Status::no_document;
            return outcome;
        }
        ResolvedWordDoc target = resolve_word_doc(*word, active_word_doc_name);
        // Recorded before the remaining calls, so a paste that fails later still reports the
        // cleared choice.
        outcome.target_cleared = target.target_cleared;
        // Read before anything is inserted: if the name cannot be read, the document is still
        // unchanged.
        const QString name = from_word_text(target.doc->Name());
        try {
            target.doc->Activate();
        } catch (const WordError&) {
            // Word may refuse to raise the window; the text still goes in.
        }
        // The selection is that of the active document's window, so it is read after Activate.
        std::unique_ptr<WordRange> selection = word->Selection()->Range();
        const long end = insert_formatted_card(*target.doc, *selection, result);
        target.doc->Range(end, end)->Select();
        outcome.status = Status::pasted;
        outcome.document_name = name;
    } catch (const std::exception& error) {
        outcome.status = Status::failed;
        outcome.error = describe(error);
    }
    return outcome;
}

// A Word without open documents gives listed with no names, which differs from word_not_found.
WordDocumentList list_word_documents(WordAutomation& automation) {
    using Status = WordDocumentList::Status;
    WordDocumentList list;
    if (!automation.is_available()) {
        list.status = Status::unavailable;
        return list;
    }
    try {
        std::unique_ptr<WordApplication> word = automation._get_word_app();
        if (!word) {
            list.status = Status::word_not_found;
            return list;
        }
        std::unique_ptr<WordDocuments> documents = word->Documents();
        const long count = documents->Count();
        for (long doc_idx = 1; doc_idx <= count; ++doc_idx)
            list.names.append(from_word_text(documents->Item(doc_idx)->Name()));
        list.status = Status::listed;
    } catch (const std::exception& error) {
        list.status = Status::failed;
        // Names read before the failure are dropped, so a partial list is not taken for the full
        // one.
        list.names.clear();
        list.error = describe(error);
    }
    return list;
}

} // namespace tolvaris
