#pragma once

// A small view of Word's automation object model: just the members the card
// paste calls, named as Word names them. The Windows implementation drives
// Word through COM; tests drive an in-memory document model; elsewhere the
// platform reports that Word automation is unavailable.
//
// This header uses the standard library only, so the COM layer can be built
// without Qt. Texts are UTF-16, as Word keeps them; positions count UTF-16
// code units from the start of a document, as Word's ranges do.
//
// Every member may throw WordError. Objects are handles that stay valid only
// while their connection (the WordApplication they came from) is alive: a
// paste opens a connection, uses it and drops it, and nothing is kept.

#include <memory>
#include <stdexcept>
#include <string>

namespace tolvaris {

// A failed automation call. what() is a UTF-8 description fit for a message box.
class WordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Word's highlight colour index for turquoise.
inline constexpr int kWordTurquoise = 3;

// A style of a document, looked up by name; only ever handed back to a range.
class WordStyle {
public:
    virtual ~WordStyle() = default;
};

class WordFont {
public:
    virtual ~WordFont() = default;
    virtual void put_Bold(bool bold) = 0;
    virtual void put_Italic(bool italic) = 0;
    virtual void put_Underline(bool underline) = 0; // single underline, or none
    virtual void put_Size(float points) = 0;
};

class WordRange {
public:
    virtual ~WordRange() = default;
    [[nodiscard]] virtual long End() = 0;
    // Inserts at the end of the range, which then grows over the new text. A
    // line feed at the end of the text ends the paragraph.
    virtual void InsertAfter(const std::u16string& text) = 0;
    // Fails when the style cannot be applied to this document's text.
    virtual void put_Style(const WordStyle& style) = 0;
    [[nodiscard]] virtual std::unique_ptr<WordFont> Font() = 0;
    virtual void put_HighlightColorIndex(int color_index) = 0;
    // Makes this range Word's selection: an empty range places the cursor.
    virtual void Select() = 0;
};

class WordDocument {
public:
    virtual ~WordDocument() = default;
    [[nodiscard]] virtual std::u16string Name() = 0;
    virtual void Activate() = 0;
    // Exactly the characters from `start` up to, not including, `end`.
    [[nodiscard]] virtual std::unique_ptr<WordRange> Range(long start, long end) = 0;
    // Fails when the document has no style of that name.
    [[nodiscard]] virtual std::unique_ptr<WordStyle> Styles(const std::u16string& name) = 0;
};

class WordDocuments {
public:
    virtual ~WordDocuments() = default;
    [[nodiscard]] virtual long Count() = 0;
    // The open documents in Word's order, from 1 to Count().
    [[nodiscard]] virtual std::unique_ptr<WordDocument> Item(long index) = 0;
};

class WordSelection {
public:
    virtual ~WordSelection() = default;
    [[nodiscard]] virtual std::unique_ptr<WordRange> Range() = 0;
};

// One connection to a running Word.
class WordApplication {
public:
    virtual ~WordApplication() = default;
    [[nodiscard]] virtual std::unique_ptr<WordDocuments> Documents() = 0;
    [[nodiscard]] virtual std::unique_ptr<WordDocument> ActiveDocument() = 0;
    // The selection in the active document's window.
    [[nodiscard]] virtual std::unique_ptr<WordSelection> Selection() = 0;
};

// Opens connections to Word. UI thread only: Word is driven from the thread
// that shows the window.
class WordAutomation {
public:
    virtual ~WordAutomation() = default;
    // False where the platform has no automation support at all.
    [[nodiscard]] virtual bool is_available() const = 0;
    // A fresh connection to Word (the running one, else a new one), or null
    // when Word cannot be reached. Never throws.
    [[nodiscard]] virtual std::unique_ptr<WordApplication> _get_word_app() = 0;
};

// This platform's automation: COM on Windows, "unavailable" elsewhere.
[[nodiscard]] std::unique_ptr<WordAutomation> make_platform_word_automation();

} // namespace tolvaris
