#pragma once

// An in-memory Word for tests: open documents with names, a text buffer, the
// styles each document has and per-character formatting, behind the same
// automation view the paste uses with real Word. Every member call is
// recorded, and any call can be made to fail.
//
//   InMemoryWord word;
//   MemoryDocument& doc = word.add_document(u"1AC.docx");
//   ... paste_card_to_word(word, card, target) ...
//   doc.text == u"Tag\nSmith 19 (Jane)\n..."; doc.formats[0].style == u"Heading 4"

#include "output/word_automation.h"

#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tolvaris::testing {

// What one character of a document carries. Unset font members are the
// document's defaults: the paste never set them.
struct CharFormat {
    std::u16string style; // the last style assigned; empty: none
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<float> size;
    int highlight = 0; // highlight colour index; 0: none
    bool operator==(const CharFormat&) const = default;
};

struct MemoryDocument {
    std::u16string name;
    std::u16string text;             // a line feed ends each paragraph
    std::vector<CharFormat> formats; // one per character of `text`
    std::set<std::u16string> styles; // the styles the document has
    // Styles that are found but cannot be assigned.
    std::set<std::u16string> refused_styles;
    long selection_start = 0;
    long selection_end = 0;

    // Sets the text (unformatted) and selects the characters [start, end).
    void set_text(const std::u16string& new_text, long start, long end);
};

class InMemoryWord final : public WordAutomation {
public:
    // The styles a document built from the Verbatim template has.
    static std::set<std::u16string> verbatim_styles();

    // False: the platform has no automation at all.
    bool available = true;
    // False: Word cannot be reached (_get_word_app gives null).
    bool running = true;
    // Open documents in Word's order; `active` indexes the active one (-1: none).
    std::vector<std::shared_ptr<MemoryDocument>> documents;
    int active = -1;
    // Every member called, in order: "Documents.Count", "Documents.Item(2)",
    // "Document.Name", "Document.Activate", "Document.Range(0,3)",
    // "Document.Styles(Heading 4)", "Range.End", "Range.InsertAfter(Tag\n)",
    // "Range.Style=Heading 4", "Range.Font", "Font.Bold=1", "Font.Size=13",
    // "Range.HighlightColorIndex=3", "Range.Select", "Application.Documents",
    // "Application.ActiveDocument", "Application.Selection", "Selection.Range".
    std::vector<std::string> calls;
    // A call whose recorded text begins with one of these throws WordError.
    std::vector<std::string> failing_calls;
    // Objects handed out and not yet destroyed.
    int live_objects = 0;

    // Opens a document with the given styles and makes it the active one.
    MemoryDocument& add_document(const std::u16string& name,
                                 std::set<std::u16string> styles = verbatim_styles());
    // Closes the document of that name.
    void close_document(const std::u16string& name);

    [[nodiscard]] bool is_available() const override { return available; }
    [[nodiscard]] std::unique_ptr<WordApplication> _get_word_app() override;

    // Records a call, and throws when it is one of `failing_calls`.
    void record(const std::string& call);
};

// Readable test output: {style 'Emphasis' b1 i- u1 size 11 hl3}.
void PrintTo(const CharFormat& format, std::ostream* os);

// UTF-8 for test messages.
[[nodiscard]] std::string utf8(const std::u16string& text);

} // namespace tolvaris::testing
