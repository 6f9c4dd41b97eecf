/*
 * Matches the parts of a card to the styles of a Word document and writes definitions for those it
 * lacks. The styles part is parsed once into a list of ids and names, which also yields the ids in
 * use and the default styles. Each of the four card styles is then looked up by name; a missing
 * one gets an unused id and a definition tied to the document's default style. The input is only
 * read: the caller receives the new definitions as text to add.
 */
#include "output/docx_card_styles.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

namespace tolvaris {

namespace {

struct StyleEntry {
    QString id;
    bool paragraph = false;
    bool character = false;
    QStringList names; // the name and every alias
};

bool is_named(const StyleEntry& style, std::initializer_list<const char*> names) {
    // Compares whole names without case, so "TAG" answers to "Tag" but "Tag 2" does not.
    for (const QString& own : style.names) {
        for (const char* name : names) {
            if (own.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QString attribute(const pugi::xml_node& node, const char* name) {
    return QString::fromUtf8(node.attribute(name).value());
}

// The first style of the kind that answers to one of `names`, tried in the
// order given; empty when none does.
QString find_style(const QList<StyleEntry>& styles, bool paragraph,
                   std::initializer_list<std::initializer_list<const char*>> name_choices) {
    // The outer list ranks the choices and the inner lists hold equals. A style named "Tag" wins
    // over a "heading 4" that stands earlier in the document, whereas among the names of one group
    // the document's order decides.
    for (const auto& names : name_choices) {
        for (const StyleEntry& style : styles) {
            if ((paragraph ? style.paragraph : style.character) && is_named(style, names))
                return style.id;
        }
    }
    return {};
}

// Verbatim's definitions of the card styles, with its ids and names. `based_on`
// is the element that ties a style to the document's default style, or empty.
QByteArray aliases(const char* alias) {
    return alias == nullptr ? QByteArray() : QByteArray("<w:aliases w:val=\"") + alias + "\"/>";
}

QByteArray tag_definition(const QString& id, const char* alias, const QString& default_paragraph) {
    // Without a default paragraph style both links are left out, so the definition never refers to
    // an id that does not exist. With one, "next" makes the paragraph typed after a tag an
    // ordinary one.
    QByteArray links;
    if (!default_paragraph.isEmpty())
        links = "<w:basedOn w:val=\"" + default_paragraph.toUtf8() + "\"/><w:next w:val=\"" +
                default_paragraph.toUtf8() + "\"/>";
    // The children follow the order the WordprocessingML schema prescribes: name, aliases,
    // basedOn, next, then the flags and the properties. Sizes are in half-points, so 26 is 13
    // points; spacing is in twentieths of a point, so 40 is 2 points; outline levels count from 0,
    // so 3 is the fourth level.
    return "<w:style w:type=\"paragraph\" w:styleId=\"" + id.toUtf8() +
           "\"><w:name w:val=\"heading 4\"/>" + aliases(alias) + links +
           "<w:uiPriority w:val=\"9\"/><w:unhideWhenUsed/><w:qFormat/>"
           "<w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before=\"40\" w:after=\"0\"/>"
           "<w:outlineLvl w:val=\"3\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"26\"/>"
           "<w:szCs w:val=\"26\"/></w:rPr></w:style>";
}

QByteArray character_definition(const QString& id, const char* name, const char* alias,
                                const QByteArray& based_on, const char* run_props) {
    // Marked as a custom style, unlike the tag definition, which uses the built-in name "heading
    // 4".
    QByteArray xml = "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"" +
                     id.toUtf8() + "\"><w:name w:val=\"" + name + "\"/>";
    return xml + aliases(alias) + based_on + "<w:uiPriority w:val=\"1\"/><w:qFormat/><w:rPr>" +
           run_props + "</w:rPr></w:style>";
}

// `wanted`, or `wanted` with the first free number after it.
QString free_id(const QString& wanted, QSet<QString>& taken) {
    // When "Heading4" is taken the next tries are "Heading41" and "Heading42". The chosen id is
    // recorded in `taken`, so later calls cannot hand it out again.
    QString id = wanted;
    for (int number = 1; taken.contains(id); ++number)
        id = wanted + QString::number(number);
    taken.insert(id);
    return id;
}

} // namespace

std::optional<CardStylesPlan> plan_card_styles(const QByteArray& styles_xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(styles_xml.constData(), static_cast<size_t>(styles_xml.size())))
        return std::nullopt;
    const pugi::xml_node root = doc.document_element();
    // The prefix itself matters, not only the namespace: the lookups below and the added
    // definitions spell out "w:", so a part that binds the same namespace to another prefix is
    // refused.
    if (std::string_view(root.name()) != "w:styles" ||
        std::string_view(root.attribute("xmlns:w").value()) != kWordNamespace)
        return std::nullopt;

    QList<StyleEntry> styles;
    QSet<QString> taken;
    QString default_paragraph;
    QString default_character;
    for (const pugi::xml_node& node : root.children("w:style")) {
        StyleEntry style;
        style.id = attribute(node, "w:styleId");
        const QString type = attribute(node, "w:type");
        style.paragraph = type == QLatin1String("paragraph");
        style.character = type == QLatin1String("character");
        style.names << attribute(node.child("w:name"), "w:val");
        // Word keeps aliases in one comma-separated attribute: "Tag, Card Tag" gives "Tag" and
        // "Card Tag". The style's name is not split, so a name such as "Style, Underline" stays
        // whole. Without aliases this adds one empty name, which matches no lookup.
        for (const QString& alias :
             attribute(node.child("w:aliases"), "w:val").split(QLatin1Char(',')))
            style.names << alias.trimmed();
        // Ids of every kind of style are collected, table and numbering styles included, because
        // an id must be unique across the whole part.
        taken.insert(style.id);
        const bool is_default = node.attribute("w:default").as_bool();
        // The first default of each kind counts; later ones are ignored.
        if (is_default && style.paragraph && default_paragraph.isEmpty())
            default_paragraph = style.id;
        if (is_default && style.character && default_character.isEmpty())
            default_character = style.id;
        styles.append(style);
    }

    // Verbatim's alias, unless another style already answers to it.
    const auto free_alias = [&styles](const char* alias) -> const char* {
        // Looks at styles of every kind. A character style called "Tag" does not serve as the tag
        // style, yet it keeps the added paragraph style from claiming the same alias.
        for (const StyleEntry& style : styles) {
            if (is_named(style, {alias}))
                return nullptr;
        }
        return alias;
    };
    const auto based_on = [](const QString& id) -> QByteArray {
        return id.isEmpty() ? QByteArray() : "<w:basedOn w:val=\"" + id.toUtf8() + "\"/>";
    };
    CardStylesPlan plan;
    DocxCardStyles& found = plan.styles;
    // All four lookups run before anything is added, so they see the document's own styles only.
    // An empty id marks a style as missing.
    found.tag = find_style(styles, true, {{"Tag"}, {"heading 4"}});
    found.cite = find_style(styles, false, {{"Cite"}, {"Style 13 pt Bold"}});
    found.emphasis = find_style(styles, false, {{"Emphasis"}});
    found.underline =
        find_style(styles, false, {{"Style, Underline", "Style Underline"}, {"Underline"}});
    // Each added definition carries a name that the lookups above accept. Planning again on a part
    // that already includes the additions therefore finds all four styles and adds nothing.
    if (found.tag.isEmpty()) {
        found.tag = free_id(QStringLiteral("Heading4"), taken);
        plan.added_definitions += tag_definition(found.tag, free_alias("Tag"), default_paragraph);
    }
    if (found.cite.isEmpty()) {
        found.cite = free_id(QStringLiteral("Style13ptBold"), taken);
        plan.added_definitions += character_definition(
            found.cite, "Style 13 pt Bold", free_alias("Cite"), based_on(default_character),
            "<w:b/><w:bCs/><w:sz w:val=\"26\"/><w:u w:val=\"none\"/>");
    }
    if (found.emphasis.isEmpty()) {
        found.emphasis = free_id(QStringLiteral("Emphasis"), taken);
        // No alias is needed, as the name is already the one looked up. Italic is switched off
        // explicitly, leaving bold, a single underline and 11 points.
        plan.added_definitions += character_definition(
            found.emphasis, "Emphasis", nullptr, based_on(default_character),
            "<w:b/><w:i w:val=\"0\"/><w:iCs/><w:sz w:val=\"22\"/><w:u w:val=\"single\"/>");
    }
    if (found.underline.isEmpty()) {
        found.underline = free_id(QStringLiteral("StyleUnderline"), taken);
        plan.added_definitions +=
            character_definition(found.underline, "Style Underline", free_alias("Underline"),
                                 based_on(default_character),
                                 "<w:b w:val=\"0\"/><w:sz w:val=\"22\"/><w:u w:val=\"single\"/>");
    }
    return plan;
}

QByteArray new_document_styles_xml() {
    // Both default styles are marked with w:default, which is how plan_card_styles finds what to
    // base its definitions on. Run on this part, it adds all four card styles under their
    // preferred ids. The size 22 is in half-points, the spacing of 160 is 8 points, and a line
    // value of 259 with the "auto" rule is 259/240, about 1.08 lines.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<w:styles xmlns:w=\"") +
           kWordNamespace +
           "\"><w:docDefaults><w:rPrDefault><w:rPr>"
           "<w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"Calibri\" w:hAnsi=\"Calibri\" "
           "w:cs=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-US\"/>"
           "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
           "<w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/>"
           "</w:pPr></w:pPrDefault></w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
           "<w:name w:val=\"Normal\"/><w:aliases w:val=\"Normal/Card\"/><w:qFormat/></w:style>"
           "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
           "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/>"
           "<w:semiHidden/><w:unhideWhenUsed/></w:style>"
           "</w:styles>";
}

} // namespace tolvaris
