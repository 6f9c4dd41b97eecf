#pragma once

// Pasting a card into an open Word document with the Verbatim styles, written
// once against the WordAutomation view of Word. The window adds the message
// boxes, the status line and the title; everything Word is asked to do is
// decided here.

#include "model/card.h"
#include "output/word_automation.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tolvaris {

// Inserts `result` at the end of `insert_range` in `doc`: the tag as
// "Heading 4", the citation with its bold pieces bold at 13 points, and the
// body paragraphs with "Emphasis", the underline style and turquoise
// highlighting (or plain font formatting where the document lacks a style).
// Returns the position just after the inserted text. Throws WordError; text
// inserted before a failure stays in the document.
long insert_formatted_card(WordDocument& doc, WordRange& insert_range, const SearchResult& result);

struct ResolvedWordDoc {
    std::unique_ptr<WordDocument> doc;
    bool target_cleared = false; // the chosen document was gone and the choice is cleared
};

// The document a paste goes to: the open document named `active_word_doc_name`
// (compared exactly) when there is one, else Word's active document. A chosen
// name that is no longer open is cleared. Throws WordError when Word has no
// active document.
[[nodiscard]] ResolvedWordDoc resolve_word_doc(WordApplication& word,
                                               std::optional<QString>& active_word_doc_name);

struct WordPasteOutcome {
    enum class Status {
        pasted,
        unavailable,    // the platform has no automation support
        word_not_found, // Word could not be reached
        no_document,    // Word runs without an open document
        failed,         // an automation call failed; see `error`
    };
    Status status = Status::failed;
    QString document_name;       // where the card went (pasted)
    QString error;               // the failure's description (failed)
    bool target_cleared = false; // active_word_doc_name was cleared on the way
};

// The whole paste: connect, check for a document, resolve and activate the
// target, insert the card after Word's selection and put the cursor after it.
// Never throws. UI thread only.
[[nodiscard]] WordPasteOutcome paste_card_to_word(WordAutomation& automation,
                                                  const SearchResult& result,
                                                  std::optional<QString>& active_word_doc_name);

struct WordDocumentList {
    enum class Status { listed, unavailable, word_not_found, failed };
    Status status = Status::failed;
    QStringList names; // the open documents in Word's order (listed; may be empty)
    QString error;     // the failure's description (failed)
};

// The names of Word's open documents, for choosing the paste target. Never throws.
[[nodiscard]] WordDocumentList list_word_documents(WordAutomation& automation);

// Conversions between the window's text and Word's.
[[nodiscard]] std::u16string to_word_text(const QString& text);
[[nodiscard]] QString from_word_text(const std::u16string& text);

} // namespace tolvaris
