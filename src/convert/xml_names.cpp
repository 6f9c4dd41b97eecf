/*
 * Brings the element and attribute names of a parsed XML tree to fixed prefixes, so that names can
 * then be compared as plain strings. A scan of the raw text tells whether any declaration calls
 * for this, so the walk over the tree can be skipped when none does. The walk visits elements in
 * document order, keeps the bindings in scope on stacks and resolves each name against them. Scan
 * and walk judge by the same namespace table, so a new entry there affects both.
 */
#include "convert/xml_names.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvaris {
namespace {

struct KnownNamespace {
    std::string_view uri;
    std::string_view prefix; // the usual one; empty for none
};

// Transitional and Strict Open XML name the same things in different namespaces.
constexpr KnownNamespace kKnown[] = {
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", "w"},
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", "w"},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "r"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", "r"},
    {"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing", "wp"},
    {"http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing", "wp"},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", "a"},
    {"http://purl.oclc.org/ooxml/drawingml/main", "a"},
    {"http://schemas.openxmlformats.org/markup-compatibility/2006", "mc"},
    {"http://schemas.openxmlformats.org/package/2006/relationships", ""},
};

const KnownNamespace* known_uri(std::string_view uri) {
    for (const KnownNamespace& known : kKnown)
        if (known.uri == uri)
            return &known;
    return nullptr;
}

// The empty prefix never counts, though the table holds one. Otherwise an element "foo" under a
// foreign default namespace would become "other-:foo".
bool is_usual_prefix(std::string_view prefix) {
    for (const KnownNamespace& known : kKnown)
        if (!prefix.empty() && known.prefix == prefix)
            return true;
    return false;
}

// Whether binding `prefix` to `uri` keeps every name as the converter reads it.
bool usual_binding(std::string_view prefix, std::string_view uri) {
    // "w" passes for either of its two URIs and "x" fails for both; with an unlisted URI it is the
    // reverse, "x" passes and "w" fails.
    if (const KnownNamespace* known = known_uri(uri))
        return known->prefix == prefix;
    return !is_usual_prefix(prefix);
}

class Renamer : public pugi::xml_tree_walker {
public:
    bool for_each(pugi::xml_node& node) override {
        if (node.type() != pugi::node_element)
            return true;
        // Depths in declared_ never decrease towards the back, so checking the last entry is
        // enough. A binding made at depth 2 stays for a child at depth 3 and goes when the next
        // element at depth 2 or above is reached.
        const auto depth = static_cast<unsigned>(this->depth());
        // Bindings of elements that are not ancestors of this one are out of scope.
        while (!declared_.empty() && declared_.back().first >= depth) {
            scopes_[declared_.back().second].pop_back();
            declared_.pop_back();
        }
        // All declarations are bound before any name is resolved, because they cover the element's
        // own name and its attributes in whatever order they are written.
        for (const pugi::xml_attribute& attribute : node.attributes()) {
            const std::string_view name = attribute.name();
            if (name == "xmlns")
                bind(std::string(), attribute.value(), depth);
            else if (name.substr(0, 6) == "xmlns:")
                bind(std::string(name.substr(6)), attribute.value(), depth);
        }
        rename(node, true);
        for (pugi::xml_attribute attribute : node.attributes())
            rename(attribute, false);
        return true;
    }

private:
    void bind(std::string prefix, std::string uri, unsigned depth) {
        // The prefix is copied as the key here and moved only on the next line, so these two steps
        // can't be swapped.
        scopes_[prefix].push_back(std::move(uri));
        declared_.emplace_back(depth, std::move(prefix));
    }

    // The namespace bound to `prefix`, or null when none is declared.
    const std::string* lookup(std::string_view prefix) const {
        const auto found = scopes_.find(std::string(prefix));
        // Leaving a scope empties a prefix's stack but keeps its map entry, hence the test for an
        // empty one.
        return found == scopes_.end() || found->second.empty() ? nullptr : &found->second.back();
    }

    template <typename Named> void rename(Named& named, bool element) {
        const std::string_view name = named.name();
        const size_t colon = name.find(':');
        if (colon == std::string_view::npos && !element)
            return; // an unprefixed attribute is in no namespace
        const std::string_view prefix =
            colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
        if (prefix == "xmlns" || prefix == "xml" || (!element && name == "xmlns"))
            return;
        const std::string* uri = lookup(prefix);
        if (uri == nullptr)
            return;
        const std::string_view local =
            colon == std::string_view::npos ? name : name.substr(colon + 1);
        std::string renamed;
        // With "x" bound to the main word-processing namespace "x:p" becomes "w:p"; a prefixed
        // name in the package relationships namespace loses its prefix.
        if (const KnownNamespace* known = known_uri(*uri)) {
            if (known->prefix == prefix)
                return;
            renamed = known->prefix.empty() ? std::string(local)
                                            : std::string(known->prefix) + ':' + std::string(local);
        } else if (is_usual_prefix(prefix)) {
            renamed = "other-" + std::string(prefix) + ':' + std::string(local);
        } else {
            return;
        }
        named.set_name(renamed.c_str());
    }

    // The namespaces bound to each prefix, innermost last, and the
    // declarations in the order made, with the depth of their element.
    std::unordered_map<std::string, std::vector<std::string>> scopes_;
    std::vector<std::pair<unsigned, std::string>> declared_;
};

} // namespace

bool declares_usual_prefixes(QByteArrayView xml) {
    const std::string_view text(xml.data(), static_cast<size_t>(xml.size()));
    for (size_t at = text.find("xmlns"); at != std::string_view::npos;
         at = text.find("xmlns", at + 5)) {
        // xmlns="uri" or xmlns:prefix="uri", with either quote.
        size_t pos = at + 5;
        std::string_view prefix;
        if (pos < text.size() && text[pos] == ':') {
            const size_t end = text.find_first_of("= \t\r\n", pos + 1);
            // A declaration cut short counts as unusual, which leaves the decision to the walk
            // over the parsed tree.
            if (end == std::string_view::npos)
                return false;
            prefix = text.substr(pos + 1, end - pos - 1);
            pos = end;
        }
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        if (pos >= text.size() || text[pos] != '=')
            continue; // the word in text, not a declaration
        ++pos;
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
            continue;
        const size_t close = text.find(text[pos], pos + 1);
        if (close == std::string_view::npos)
            return false;
        if (!usual_binding(prefix, text.substr(pos + 1, close - pos - 1)))
            return false;
    }
    return true;
}

// Declarations keep their old prefixes, so run this once per tree. If "x" has the main namespace
// and "w" a foreign one, "x:p" becomes "w:p", and a second run would make that "other-w:p".
void use_usual_prefixes(pugi::xml_document& doc) {
    Renamer renamer;
    doc.traverse(renamer);
}

} // namespace tolvaris
