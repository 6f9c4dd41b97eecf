/*
 * Reads the list definitions of a .docx and counts through them to write the marker of each list
 * paragraph. Loading joins every w:num with the abstract definition it refers to and stores its
 * own copy of the levels under its id. Asking for a marker advances the counter kept in that copy,
 * so the call changes state and belongs once to each list paragraph, in document order.
 */
#include "convert/list_numbering.h"

#include "convert/xml_names.h"

#include <pugixml.hpp>

#include <algorithm>
#include <utility>

namespace tolvaris {
namespace {

// These flags replace pugixml's defaults rather than add to them, so white space in attribute
// values is not converted.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata;

} // namespace

void ListNumbering::load(const std::optional<QByteArray>& xml) {
    pugi::xml_document doc;
    if (!xml || !doc.load_buffer(xml->constData(), static_cast<size_t>(xml->size()), kParseFlags))
        return;
    use_usual_prefixes(doc, *xml);
    const pugi::xml_node root = doc.child("w:numbering");
    // The nodes are handles into doc and can be used only while it lives.
    QHash<QString, pugi::xml_node> abstracts;
    for (const pugi::xml_node& node : root.children("w:abstractNum"))
        abstracts.insert(QString::fromUtf8(node.attribute("w:abstractNumId").value()), node);
    for (const pugi::xml_node& num : root.children("w:num")) {
        // An unknown abstract id gives a null node without children; the list then has only the
        // levels its overrides define.
        const pugi::xml_node abstract = abstracts.value(
            QString::fromUtf8(num.child("w:abstractNumId").attribute("w:val").value()));
        Definition definition;
        const auto define = [&definition](const pugi::xml_node& lvl, int ilvl) {
            if (ilvl < 0 || ilvl >= kLevels)
                return;
            Level& level = definition.levels[static_cast<size_t>(ilvl)];
            level.format = lvl.child("w:numFmt").attribute("w:val").value();
            level.text = QString::fromUtf8(lvl.child("w:lvlText").attribute("w:val").value());
            level.start = lvl.child("w:start").attribute("w:val").as_int(1);
            level.defined = true;
        };
        // The default of -1 makes define drop a level without w:ilvl instead of taking it for
        // level 0.
        for (const pugi::xml_node& lvl : abstract.children("w:lvl"))
            define(lvl, lvl.attribute("w:ilvl").as_int(-1));
        // An override replaces a whole level, or else only where it starts.
        for (const pugi::xml_node& override : num.children("w:lvlOverride")) {
            const int ilvl = override.attribute("w:ilvl").as_int(-1);
            const pugi::xml_node start = override.child("w:startOverride");
            // A start alone does not mark the level as defined, so it yields no marker where the
            // abstract definition lacks that level.
            if (const pugi::xml_node lvl = override.child("w:lvl"))
                define(lvl, ilvl);
            else if (ilvl >= 0 && ilvl < kLevels && start)
                definition.levels[static_cast<size_t>(ilvl)].start =
                    start.attribute("w:val").as_int(1);
        }
        definitions_.insert(QString::fromUtf8(num.attribute("w:numId").value()), definition);
    }
}

std::optional<QString> ListNumbering::next_marker(const QString& num_id, int ilvl) {
    const auto found = definitions_.find(num_id);
    if (found == definitions_.end() || ilvl < 0 || ilvl >= kLevels)
        return std::nullopt;
    Definition& definition = found.value();
    Level& level = definition.levels[static_cast<size_t>(ilvl)];
    if (!level.defined)
        return std::nullopt;
    // A counter below 0 has not started: with a start of 3 the items count 3, 4, 5.
    level.counter = level.counter < 0 ? level.start : level.counter + 1;
    // After 1, a, b the next item at level 0 is 2, and the one below it begins at a again.
    for (int deeper = ilvl + 1; deeper < kLevels; ++deeper)
        definition.levels[static_cast<size_t>(deeper)].counter = -1;
    if (level.format == "bullet")
        return QStringLiteral("-");
    const QString number = format_number(level.format, level.counter);
    // Tested first because "(%1)" also ends in ")". Only the level's own number is written:
    // "%1.%2." at its second item gives "2.".
    if (level.text.contains(QLatin1Char('(')))
        return QLatin1Char('(') + number + QLatin1Char(')');
    if (level.text.endsWith(QLatin1Char(')')))
        return number + QLatin1Char(')');
    return number + QLatin1Char('.');
}

QString ListNumbering::format_number(const std::string& format, int value) {
    if (format == "lowerLetter" || format == "upperLetter") {
        // Raising the value to at least 1 keeps the remainder from going negative; 3 gives c.
        const QChar letter(static_cast<char16_t>((format == "lowerLetter" ? u'a' : u'A') +
                                                 (std::max(value, 1) - 1) % 26));
        return QString(letter);
    }
    if (format == "lowerRoman" || format == "upperRoman") {
        static const std::pair<int, const char*> kNumerals[] = {
            {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
            {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
        QString roman;
        // Zero would leave the numeral empty, so it is written as 1.
        int rest = std::clamp(value, 1, 3999);
        // Taking the largest amount first works because pairs such as 900 and 4 have their own
        // entries: 1994 becomes m, cm, xc, iv.
        for (const auto& [amount, numeral] : kNumerals)
            while (rest >= amount) {
                roman += QLatin1String(numeral);
                rest -= amount;
            }
        return format == "upperRoman" ? roman.toUpper() : roman;
    }
    return QString::number(value);
}

} // namespace tolvaris
