#pragma once

// Numbered and bulleted paragraphs of a .docx: the marker each list level
// writes ("1.", "a)", "(iv)", "-"), counted through the document as Word
// counts them, from word/numbering.xml.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <string>

namespace tolvaris {

class ListNumbering {
public:
    // Reads word/numbering.xml; absent or broken XML leaves no lists.
    void load(const std::optional<QByteArray>& xml);

    // The marker of the next item of list `num_id` at level `ilvl`, or absent
    // when the paragraph is not a list item. Deeper levels start again.
    std::optional<QString> next_marker(const QString& num_id, int ilvl);

private:
    static constexpr int kLevels = 9;
    struct Level {
        std::string format;
        QString text;
        int start = 1;
        int counter = -1;
        bool defined = false;
    };
    struct Definition {
        std::array<Level, kLevels> levels;
    };

    static QString format_number(const std::string& format, int value);

    QHash<QString, Definition> definitions_;
};

} // namespace tolvaris
