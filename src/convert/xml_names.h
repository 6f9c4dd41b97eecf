#pragma once

// The converter reads element and attribute names with their usual prefixes
// ("w:p", "r:id", "wp:extent", "a:blip", "mc:Fallback", and no prefix in a
// relationships part). A part from another producer may bind those
// namespaces to other prefixes or to the default namespace, and a document
// saved as Strict Open XML uses namespaces of its own: such a part's names
// are given the usual prefixes after parsing.

#include <QByteArrayView>

#include <pugixml.hpp>

namespace tolvaris {

// Whether every namespace declaration in the XML text binds the usual prefix
// to a namespace the converter reads, or a prefix of no use to it to another
// namespace. Scanned as text before parsing: a part with only such
// declarations needs no renaming, which is nearly every part.
[[nodiscard]] bool declares_usual_prefixes(QByteArrayView xml);

// Renames the elements and attributes of `doc` whose namespace the converter
// reads to that namespace's usual prefix, following the declarations in
// scope at each element. A name whose prefix is one of the usual ones but is
// bound to another namespace is renamed out of the way; a name with an
// undeclared prefix is left as written.
void use_usual_prefixes(pugi::xml_document& doc);

// The same for a tree parsed from the text `xml` (kept intact by the parse):
// renames only when the declarations in that text ask for it.
inline void use_usual_prefixes(pugi::xml_document& doc, QByteArrayView xml) {
    if (!declares_usual_prefixes(xml))
        use_usual_prefixes(doc);
}

} // namespace tolvaris
