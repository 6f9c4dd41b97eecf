/*
 * Turns the style definitions of a .docx into answers about run formatting, heading levels and
 * lists. The load step parses the XML and stores each paragraph or character style as written,
 * then resolves what it inherits along its basedOn chain, so that later queries are plain map
 * lookups. One reader serves both the document defaults and the styles. The queries treat an id of
 * the wrong kind like an unknown one, and know no style until load has run.
 */
#include "convert/docx_styles.h"

#include "convert/xml_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace tolvaris {
namespace {

std::string lower(std::string text) {
    // Goes through unsigned char because std::tolower is undefined for negative values, which the
    // bytes of non-ASCII text can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

// Yields Off, not Unset, so a property that is written only to switch it off still stops
// inheritance.
Setting setting(bool on) {
    return on ? Setting::On : Setting::Off;
}

// pugixml gives an empty string for a missing attribute, so an absent colour counts as no colour.
bool is_white_or_auto(const char* colour) {
    const std::string value = lower(colour);
    return value.empty() || value == "auto" || value == "ffffff" || value == "white";
}

// The heading level a style id or name gives by itself, 0 for none.
int level_of_name(const std::string& text) {
    const std::string name = lower(text);
    // The position in the table is the level: "Pocket" gives 1 and "Tag" gives 4.
    static const char* const kVerbatim[] = {"pocket", "hat", "block", "tag"};
    for (int level = 1; level <= 4; ++level)
        if (name == kVerbatim[level - 1])
            return level;
    // The exact length leaves room for one digit: "Heading 4" is the prefix of 8 characters plus
    // one and gives 4, while "heading 10" and "heading 0" give 0.
    for (const char* prefix : {"heading ", "heading"}) {
        const size_t length = std::strlen(prefix);
        if (name.size() == length + 1 && name.compare(0, length, prefix) == 0 &&
            name[length] >= '1' && name[length] <= '9')
            return name[length] - '0';
    }
    return 0;
}

// Off counts as a value: a style that switches bold off keeps it off although its base has it on.
void take(Setting& value, Setting base) {
    if (value == Setting::Unset)
        value = base;
}

} // namespace

// Fills only gaps, so applying the nearest base first and moving outward lets the closest style
// win. character_style and font are not passed on.
void RunProps::inherit_from(const RunProps& base) {
    take(bold, base.bold);
    take(italic, base.italic);
    take(strike, base.strike);
    take(small_caps, base.small_caps);
    take(underline, base.underline);
    take(highlight, base.highlight);
    take(shading, base.shading);
    if (vertical == Vertical::Unset)
        vertical = base.vertical;
}

bool is_on(const pugi::xml_node& element) {
    const pugi::xml_attribute val = element.attribute("w:val");
    if (!val)
        return true;
    // Any other value, such as "0", "false" or "off", switches the property off.
    const std::string value = lower(val.value());
    return value == "1" || value == "true" || value == "on";
}

RunProps read_run_props(const pugi::xml_node& rpr) {
    RunProps props;
    for (pugi::xml_node child = rpr.first_child(); child; child = child.next_sibling()) {
        const char* full = child.name();
        // Text nodes have an empty name; the first test rejects them before the second character
        // is read.
        if (full[0] != 'w' || full[1] != ':')
            continue;
        const char* name = full + 2;
        // Dispatch on the first letter: run properties are read for every
        // run, and most of their elements are fonts and sizes.
        switch (name[0]) {
        // The test for the end of the name keeps out longer ones such as w:bCs and w:bdr.
        case 'b':
            if (name[1] == '\0')
                props.bold = setting(is_on(child));
            break;
        case 'i':
            if (name[1] == '\0')
                props.italic = setting(is_on(child));
            break;
        case 's':
        case 'd':
            if (std::strcmp(name, "strike") == 0 || std::strcmp(name, "dstrike") == 0) {
                // Either strike on makes the run struck; an explicit off of
                // one does not undo the other.
                if (is_on(child))
                    props.strike = Setting::On;
                else if (props.strike == Setting::Unset)
                    props.strike = Setting::Off;
            } else if (std::strcmp(name, "smallCaps") == 0) {
                props.small_caps = setting(is_on(child));
            } else if (std::strcmp(name, "shd") == 0) {
                // A missing or "auto" fill gives Off, so a w:shd without colour cancels shading
                // that a base style would pass on.
                props.shading = setting(!is_white_or_auto(child.attribute("w:fill").value()) &&
                                        lower(child.attribute("w:val").value()) != "nil");
            }
            break;
        case 'r':
            if (std::strcmp(name, "rStyle") == 0) {
                props.character_style = child.attribute("w:val").value();
            } else if (std::strcmp(name, "rFonts") == 0) {
                const pugi::xml_attribute ascii = child.attribute("w:ascii");
                props.font = (ascii ? ascii : child.attribute("w:hAnsi")).value();
            }
            break;
        case 'u':
            // A w:u without w:val reads as an empty string and so counts as underlined.
            if (name[1] == '\0')
                props.underline = setting(lower(child.attribute("w:val").value()) != "none");
            break;
        case 'h':
            if (std::strcmp(name, "highlight") == 0) {
                const std::string value = lower(child.attribute("w:val").value());
                props.highlight = setting(!is_white_or_auto(value.c_str()) && value != "none");
            }
            break;
        case 'v':
            if (std::strcmp(name, "vertAlign") == 0) {
                const char* value = child.attribute("w:val").value();
                // Any value but these two, a missing one included, is an explicit Baseline and
                // overrides a raised or lowered base style.
                props.vertical = std::strcmp(value, "superscript") == 0 ? RunProps::Vertical::Super
                                 : std::strcmp(value, "subscript") == 0
                                     ? RunProps::Vertical::Sub
                                     : RunProps::Vertical::Baseline;
            }
            break;
        default:
            break;
        }
    }
    return props;
}

void StyleSheet::load(const QByteArray& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()), pugi::parse_default,
                         pugi::encoding_utf8))
        return;
    // Has to come before the lookups, which match the literal prefix "w:".
    use_usual_prefixes(doc, xml);
    const pugi::xml_node root = doc.child("w:styles");
    defaults_ = read_run_props(root.child("w:docDefaults").child("w:rPrDefault").child("w:rPr"));
    for (const pugi::xml_node& node : root.children("w:style")) {
        const std::string type = node.attribute("w:type").value();
        // Table and numbering styles are not stored, so a basedOn that points to one ends the
        // chain.
        if (type != "paragraph" && type != "character")
            continue;
        Style style;
        style.character = type == "character";
        style.name = node.child("w:name").attribute("w:val").value();
        style.based_on = node.child("w:basedOn").attribute("w:val").value();
        style.props = read_run_props(node.child("w:rPr"));
        const pugi::xml_node numbering = node.child("w:pPr").child("w:numPr");
        // Only a w:numId makes a list place: a w:ilvl alone is ignored, and a missing w:ilvl means
        // level 0.
        if (const pugi::xml_node num_id = numbering.child("w:numId"))
            style.list = ListPlace{num_id.attribute("w:val").value(),
                                   numbering.child("w:ilvl").attribute("w:val").as_int(0)};
        // Paragraph and character styles live in one id space in Word; a
        // later duplicate id is ignored as Word does.
        styles_.try_emplace(node.attribute("w:styleId").value(), std::move(style));
    }
    // Runs after the loop because a style may be based on one that is defined further down.
    resolve();
}

// Reads only the written props and list of the bases, not their resolved fields, so the
// unspecified order of the map has no effect. Italic on, based on a style with bold on and italic
// off, resolves to bold and italic both on.
void StyleSheet::resolve() {
    // Walks each chain iteratively with a step limit, so a basedOn cycle ends.
    constexpr int kMaxChain = 64;
    for (auto& [id, style] : styles_) {
        style.resolved = style.props;
        style.resolved_list = style.list;
        int heading = level_of_name(id) != 0 ? level_of_name(id) : level_of_name(style.name);
        std::string next = style.based_on;
        // A cycle through the style itself stops at the comparison with its id. One further up,
        // such as A on B, B on C and C on B, runs to the step limit, where the repeated passes
        // find nothing left to fill.
        for (int step = 0; step < kMaxChain && !next.empty() && next != id; ++step) {
            const auto found = styles_.find(next);
            if (found == styles_.end() || found->second.character != style.character)
                break;
            style.resolved.inherit_from(found->second.props);
            if (!style.resolved_list)
                style.resolved_list = found->second.list;
            // The nearest base that names a heading gives the level, its id judged before its
            // name.
            if (heading == 0)
                heading = level_of_name(found->first) != 0 ? level_of_name(found->first)
                                                           : level_of_name(found->second.name);
            next = found->second.based_on;
        }
        style.heading = style.character ? 0 : heading;
    }
}

const RunProps& StyleSheet::paragraph_props(const std::string& style_id) const {
    const auto found = styles_.find(style_id);
    return found == styles_.end() || found->second.character ? none_ : found->second.resolved;
}

const RunProps& StyleSheet::character_props(std::string_view style_id) const {
    const auto found = styles_.find(style_id);
    return found == styles_.end() || !found->second.character ? none_ : found->second.resolved;
}

int StyleSheet::heading_level(const std::string& style_id) const {
    const auto found = styles_.find(style_id);
    // Without a paragraph style of this id the id itself is judged, so an undefined "Heading2"
    // still gives 2.
    if (found == styles_.end() || found->second.character)
        return level_of_name(style_id);
    return found->second.heading;
}

std::string StyleSheet::derived_heading_name(const std::string& style_id) const {
    const auto found = styles_.find(style_id);
    // The style's own id and name must both give 0, which leaves only a level that came from a
    // base.
    if (found == styles_.end() || found->second.character || found->second.heading <= 0 ||
        level_of_name(style_id) != 0 || level_of_name(found->second.name) != 0)
        return {};
    return found->second.name.empty() ? style_id : found->second.name;
}

// The pointer refers to the stored style, so it must not outlive the sheet.
const ListPlace* StyleSheet::list_place(const std::string& style_id) const {
    const auto found = styles_.find(style_id);
    if (found == styles_.end() || found->second.character || !found->second.resolved_list)
        return nullptr;
    return &*found->second.resolved_list;
}

bool StyleSheet::is_metadata_style(const std::string& style_id) const {
    // By the style's own name, never through basedOn; an id that styles.xml
    // does not define is no style at all.
    const auto found = styles_.find(style_id);
    if (found == styles_.end() || found->second.character)
        return false;
    const std::string name = lower(found->second.name);
    return name == "title" || name == "subtitle" || name == "author" || name == "date" ||
           name == "abstract";
}

bool StyleSheet::is_heading_style_name(const std::string& style_id) {
    // Narrower than level_of_name: "Heading5" is not matched here, though heading_level gives 5
    // for it.
    static const char* const kNames[] = {"pocket",    "hat",       "block",     "tag",
                                         "heading1",  "heading2",  "heading3",  "heading4",
                                         "heading 1", "heading 2", "heading 3", "heading 4"};
    const std::string value = lower(style_id);
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* name) { return value == name; });
}

} // namespace tolvaris
