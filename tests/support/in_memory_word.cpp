/*
 * Simulates Word's automation objects over plain in-memory documents. A test fills an
 * InMemoryWord, the code under test asks it for an application, and from there reaches documents,
 * ranges, styles and fonts through small handle objects. Handles share ownership of the document
 * they edit, so its text and formats are seen at once by the test and by other handles. Automation
 * members pass through record() before they change anything, so a call made to fail leaves the
 * document as it was. Handles keep a plain reference to the InMemoryWord, which must outlive them.
 */
#include "in_memory_word.h"

#include <QString>

#include <algorithm>
#include <functional>

namespace tolvaris::testing {

namespace {

// Counts the objects a connection hands out, so a test can see that nothing
// of Word outlives a paste.
class Tracked {
public:
    // Copying is deleted below, so one increment here is matched by exactly one decrement in the
    // destructor and the count returns to zero once the handles are gone.
    explicit Tracked(InMemoryWord& word) : word_(word) { ++word_.live_objects; }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() { --word_.live_objects; }

protected:
    InMemoryWord& word_;
};

class MemoryStyle final : public WordStyle, Tracked {
public:
    MemoryStyle(InMemoryWord& word, std::u16string name) : Tracked(word), name(std::move(name)) {}
    std::u16string name;
};

// Applies `change` to every character of [start, end) of `doc`.
void for_each_char(MemoryDocument& doc, long start, long end,
                   const std::function<void(CharFormat&)>& change) {
    // The positions are offsets into formats, which runs parallel to the text. An empty range
    // changes nothing, and a position past the end makes at() throw std::out_of_range.
    for (long pos = start; pos < end; ++pos)
        change(doc.formats.at(static_cast<std::size_t>(pos)));
}

// Holds the bounds the range had when Font() was called. Text inserted through the range later is
// not covered, so a font must be fetched after the insertion to format the new text.
class MemoryFont final : public WordFont, Tracked {
public:
    MemoryFont(InMemoryWord& word, std::shared_ptr<MemoryDocument> doc, long start, long end)
        : Tracked(word), doc_(std::move(doc)), start_(start), end_(end) {}

    void put_Bold(bool bold) override {
        word_.record("Font.Bold=" + std::to_string(int(bold)));
        for_each_char(*doc_, start_, end_, [bold](CharFormat& format) { format.bold = bold; });
    }
    void put_Italic(bool italic) override {
        word_.record("Font.Italic=" + std::to_string(int(italic)));
        for_each_char(*doc_, start_, end_,
                      [italic](CharFormat& format) { format.italic = italic; });
    }
    void put_Underline(bool underline) override {
        word_.record("Font.Underline=" + std::to_string(int(underline)));
        for_each_char(*doc_, start_, end_,
                      [underline](CharFormat& format) { format.underline = underline; });
    }
    void put_Size(float points) override {
        // QString::number drops trailing zeros, so 13 points is recorded as "Font.Size=13" and
        // 10.5 as "Font.Size=10.5", where std::to_string would give "13.000000".
        word_.record("Font.Size=" + QString::number(points).toStdString());
        for_each_char(*doc_, start_, end_, [points](CharFormat& format) { format.size = points; });
    }

private:
    std::shared_ptr<MemoryDocument> doc_;
    long start_;
    long end_;
};

// A half-open span [start_, end_) of UTF-16 units. Only InsertAfter moves its end; edits made
// through another range leave these bounds alone.
class MemoryRange final : public WordRange, Tracked {
public:
    MemoryRange(InMemoryWord& word, std::shared_ptr<MemoryDocument> doc, long start, long end)
        : Tracked(word), doc_(std::move(doc)), start_(start), end_(end) {}

    long End() override {
        word_.record("Range.End");
        return end_;
    }

    void InsertAfter(const std::u16string& text) override {
        word_.record("Range.InsertAfter(" + utf8(text) + ")");
        // The old end is the insertion point for both text and formats, so it is read before end_
        // grows. Inserting the same number of entries in both keeps one format per character.
        const auto at = static_cast<std::size_t>(end_);
        doc_->text.insert(at, text);
        // New text starts unformatted: a paragraph after the tag is not a heading.
        doc_->formats.insert(doc_->formats.begin() + static_cast<std::ptrdiff_t>(at), text.size(),
                             CharFormat{});
        const auto length = static_cast<long>(text.size());
        // A selection edge at or after the insertion point moves along with the text. With end_ at
        // 3 and two characters inserted, a cursor at 3 goes to 5, while a selection of [1, 3)
        // grows to [1, 5).
        if (doc_->selection_start >= end_)
            doc_->selection_start += length;
        if (doc_->selection_end >= end_)
            doc_->selection_end += length;
        // The range now covers the inserted text, so later formatting through it applies to the
        // old and the new characters alike, and a second insertion lands after the first.
        end_ += length;
    }

    void put_Style(const WordStyle& style) override {
        // Only styles handed out by this file are accepted; another WordStyle implementation makes
        // the reference cast throw std::bad_cast.
        const auto& named = dynamic_cast<const MemoryStyle&>(style);
        word_.record("Range.Style=" + utf8(named.name));
        // Refusal comes at assignment, not at lookup: Styles() still finds such a name if the
        // document has it, and no character is changed.
        if (doc_->refused_styles.contains(named.name))
            throw WordError("The style cannot be applied here.");
        for_each_char(*doc_, start_, end_,
                      [&named](CharFormat& format) { format.style = named.name; });
    }

    std::unique_ptr<WordFont> Font() override {
        word_.record("Range.Font");
        return std::make_unique<MemoryFont>(word_, doc_, start_, end_);
    }

    void put_HighlightColorIndex(int color_index) override {
        word_.record("Range.HighlightColorIndex=" + std::to_string(color_index));
        for_each_char(*doc_, start_, end_,
                      [color_index](CharFormat& format) { format.highlight = color_index; });
    }

    void Select() override {
        word_.record("Range.Select");
        doc_->selection_start = start_;
        doc_->selection_end = end_;
    }

private:
    std::shared_ptr<MemoryDocument> doc_;
    long start_;
    long end_;
};

class MemoryDocumentHandle final : public WordDocument, Tracked {
public:
    MemoryDocumentHandle(InMemoryWord& word, std::shared_ptr<MemoryDocument> doc)
        : Tracked(word), doc_(std::move(doc)) {}

    std::u16string Name() override {
        word_.record("Document.Name");
        return doc_->name;
    }

    void Activate() override {
        word_.record("Document.Activate");
        // Compares pointers rather than names, so two open documents with the same name stay
        // distinct. A handle to a closed document still keeps its data alive, but can no longer
        // activate it.
        const auto found = std::find(word_.documents.begin(), word_.documents.end(), doc_);
        if (found == word_.documents.end())
            throw WordError("The object has been deleted.");
        word_.active = static_cast<int>(found - word_.documents.begin());
    }

    std::unique_ptr<WordRange> Range(long start, long end) override {
        word_.record("Document.Range(" + std::to_string(start) + "," + std::to_string(end) + ")");
        // Empty ranges are valid, including one at the very end: with five characters, Range(5,5)
        // works and Range(5,6) throws.
        if (start < 0 || start > end || end > static_cast<long>(doc_->text.size()))
            throw WordError("The requested member of the collection does not exist.");
        return std::make_unique<MemoryRange>(word_, doc_, start, end);
    }

    std::unique_ptr<WordStyle> Styles(const std::u16string& name) override {
        word_.record("Document.Styles(" + utf8(name) + ")");
        if (!doc_->styles.contains(name))
            throw WordError("The requested member of the collection does not exist.");
        return std::make_unique<MemoryStyle>(word_, name);
    }

private:
    std::shared_ptr<MemoryDocument> doc_;
};

class MemoryDocuments final : public WordDocuments, Tracked {
public:
    using Tracked::Tracked;

    long Count() override {
        word_.record("Documents.Count");
        return static_cast<long>(word_.documents.size());
    }

    std::unique_ptr<WordDocument> Item(long index) override {
        word_.record("Documents.Item(" + std::to_string(index) + ")");
        // Indexes count from 1 as in Word, so Item(1) is documents[0] and Item(0) throws.
        if (index < 1 || index > static_cast<long>(word_.documents.size()))
            throw WordError("The requested member of the collection does not exist.");
        return std::make_unique<MemoryDocumentHandle>(
            word_, word_.documents.at(static_cast<std::size_t>(index - 1)));
    }
};

std::shared_ptr<MemoryDocument> active_document(InMemoryWord& word) {
    if (word.active < 0 || word.active >= static_cast<int>(word.documents.size()))
        throw WordError("This command is not available because no document is open.");
    return word.documents.at(static_cast<std::size_t>(word.active));
}

class MemorySelection final : public WordSelection, Tracked {
public:
    using Tracked::Tracked;

    std::unique_ptr<WordRange> Range() override {
        word_.record("Selection.Range");
        std::shared_ptr<MemoryDocument> doc = active_document(word_);
        // Copies the selection's current bounds; selecting something else later does not move this
        // range.
        return std::make_unique<MemoryRange>(word_, doc, doc->selection_start, doc->selection_end);
    }
};

class MemoryApplication final : public WordApplication, Tracked {
public:
    using Tracked::Tracked;

    std::unique_ptr<WordDocuments> Documents() override {
        word_.record("Application.Documents");
        return std::make_unique<MemoryDocuments>(word_);
    }

    std::unique_ptr<WordDocument> ActiveDocument() override {
        word_.record("Application.ActiveDocument");
        return std::make_unique<MemoryDocumentHandle>(word_, active_document(word_));
    }

    std::unique_ptr<WordSelection> Selection() override {
        word_.record("Application.Selection");
        return std::make_unique<MemorySelection>(word_);
    }
};

} // namespace

void MemoryDocument::set_text(const std::u16string& new_text, long start, long end) {
    text = new_text;
    // Keeps one format per character and drops all earlier formatting. The selection is stored
    // unchecked, so the caller must give bounds within the new text.
    formats.assign(text.size(), CharFormat{});
    selection_start = start;
    selection_end = end;
}

std::set<std::u16string> InMemoryWord::verbatim_styles() {
    return {u"Normal",    u"Heading 1", u"Heading 2",       u"Heading 3",
            u"Heading 4", u"Emphasis",  u"Style, Underline"};
}

MemoryDocument& InMemoryWord::add_document(const std::u16string& name,
                                           std::set<std::u16string> styles) {
    auto doc = std::make_shared<MemoryDocument>();
    doc->name = name;
    doc->styles = std::move(styles);
    // The vector holds shared pointers, so the returned reference stays valid when further
    // documents are added.
    documents.push_back(doc);
    active = static_cast<int>(documents.size()) - 1;
    return *doc;
}

void InMemoryWord::close_document(const std::u16string& name) {
    // With duplicate names only the first match is closed; an unknown name changes nothing.
    const auto found = std::find_if(documents.begin(), documents.end(),
                                    [&name](const auto& doc) { return doc->name == name; });
    if (found == documents.end())
        return;
    const auto closed = static_cast<int>(found - documents.begin());
    documents.erase(found);
    // Closing a document before the active one shifts the index so the same document stays active:
    // active 2 becomes 1 when 0 is closed. Closing the active one picks its predecessor, or the
    // new first document if it had none.
    if (active >= closed)
        active = documents.empty() ? -1 : std::max(0, active - 1);
}

std::unique_ptr<WordApplication> InMemoryWord::_get_word_app() {
    // Added directly instead of through record(), so failing_calls cannot make connecting throw; a
    // failed connection is a null result.
    calls.emplace_back("connect");
    if (!available || !running)
        return nullptr;
    return std::make_unique<MemoryApplication>(*this);
}

void InMemoryWord::record(const std::string& call) {
    // Stored before the failure check, so a rejected call still appears in calls. Matching is by
    // prefix: "Font." rejects every font setter, and "Documents.Item(1" also rejects item 10.
    calls.push_back(call);
    for (const std::string& failing : failing_calls) {
        if (call.starts_with(failing))
            throw WordError("Call was rejected by callee: " + call);
    }
}

void PrintTo(const CharFormat& format, std::ostream* os) {
    const auto flag = [](const std::optional<bool>& value) {
        // A dash marks a value that was never set, as distinct from 0 for one explicitly switched
        // off.
        return value ? (*value ? "1" : "0") : "-";
    };
    *os << "{style '" << utf8(format.style) << "' b" << flag(format.bold) << " i"
        << flag(format.italic) << " u" << flag(format.underline) << " size "
        << (format.size ? QString::number(*format.size).toStdString() : std::string("-")) << " hl"
        << format.highlight << "}";
}

std::string utf8(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}

} // namespace tolvaris::testing
