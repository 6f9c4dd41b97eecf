#pragma once

// The styles part of a .docx: run properties of paragraph and character
// styles through their basedOn chains, the document defaults, and which
// paragraph styles are headings.

#include <QByteArray>

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolvaris {

// A property left unset, switched off or switched on at one level.
enum class Setting : std::uint8_t { Unset, Off, On };

// The run properties the converter reads.
struct RunProps {
    Setting bold = Setting::Unset;
    Setting italic = Setting::Unset;
    Setting strike = Setting::Unset;
    Setting small_caps = Setting::Unset;
    Setting underline = Setting::Unset; // On for any w:u but "none"
    Setting highlight = Setting::Unset; // On for a w:highlight colour but "none" or "white"
    Setting shading = Setting::Unset;   // On for a w:shd fill that is neither auto nor white
    enum class Vertical : std::uint8_t { Unset, Baseline, Super, Sub } vertical = Vertical::Unset;
    // The w:rStyle of direct run properties, as written; empty for none.
    std::string_view character_style;
    // The font of the run's text (w:rFonts w:ascii, else w:hAnsi); empty for none.
    std::string_view font;

    // Values set here replace those of `base` (inheritance along a basedOn chain).
    void inherit_from(const RunProps& base);
};

// Reads a w:rPr element (with the WordprocessingML prefix "w:").
[[nodiscard]] RunProps read_run_props(const pugi::xml_node& rpr);

// Whether a w:val-style attribute switches a property on: absent, "1", "true" and "on" do.
[[nodiscard]] bool is_on(const pugi::xml_node& element);

// The list a paragraph belongs to: a w:num id and a level 0-8.
struct ListPlace {
    std::string num_id;
    int level = 0;
};

class StyleSheet {
public:
    // Reads word/styles.xml; broken or missing XML leaves an empty sheet.
    void load(const QByteArray& xml);

    // Run properties of a paragraph or character style, its basedOn chain
    // resolved; all unset for an unknown style.
    [[nodiscard]] const RunProps& paragraph_props(const std::string& style_id) const;
    [[nodiscard]] const RunProps& character_props(std::string_view style_id) const;
    [[nodiscard]] const RunProps& defaults() const { return defaults_; }

    // 1-9 when the paragraph style, or a style it is based on, is a heading
    // by its id or name ("Heading4", "heading 4", the Verbatim "Tag"); else 0.
    [[nodiscard]] int heading_level(const std::string& style_id) const;

    // The name of a paragraph style that is a heading only through the style
    // it is based on ("Analytic", based on Heading4); empty for a heading
    // style itself and for any other style.
    [[nodiscard]] std::string derived_heading_name(const std::string& style_id) const;

    // The list a paragraph style numbers its paragraphs in (its w:numPr, or
    // that of the nearest style it is based on that has one); null for none.
    [[nodiscard]] const ListPlace* list_place(const std::string& style_id) const;

    // Whether a paragraph style is one of the document-information styles
    // (Title, Subtitle, Author, Date, Abstract, by name in any case). pandoc
    // moves such paragraphs into the document's metadata while they lead the
    // document; later ones are ordinary paragraphs.
    [[nodiscard]] bool is_metadata_style(const std::string& style_id) const;

    // Whether a style id, as written in a paragraph, names a heading style
    // itself (compared lower-cased), without looking at styles.xml.
    [[nodiscard]] static bool is_heading_style_name(const std::string& style_id);

private:
    struct Style {
        std::string name;
        std::string based_on;
        bool character = false;
        RunProps props;                         // as written
        RunProps resolved;                      // through the basedOn chain
        int heading = -1;                       // resolved heading level, -1 until computed
        std::optional<ListPlace> list;          // as written
        std::optional<ListPlace> resolved_list; // through the basedOn chain
    };
    void resolve();

    // Looked up by string_view for every run, without building a string.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, Style, Hash, std::equal_to<>> styles_;
    RunProps defaults_;
    RunProps none_;
};

} // namespace tolvaris
