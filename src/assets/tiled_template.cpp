/*
 * Turns the text of a template file into one JSON object, by one of two routes: a first non-blank
 * '{' means JSON, whose "object" member is returned unchanged, and anything else is read as XML.
 * On the XML route a recursive reader moves a single cursor through the text and builds a tree of
 * elements, and a second group of functions then walks that tree and writes JSON. Faults met in
 * the XML travel as an internal exception that knows no file name, and the entry function turns
 * them into a DataError that does. No state outlives a call.
 */
#include "assets/tiled_template.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "util/convert.h"
#include "util/errors.h"
#include "util/nesting.h"

namespace quorrel {

using nlohmann::json;

namespace {

// Just enough XML for what the editor writes into a template: elements,
// attributes, text, comments, the declaration and the five named and the
// numbered character references. No DTD, no external entities: a template
// from anywhere cannot make the reader fetch or expand anything.
struct Element {
    std::string name;
    // Kept in file order with the references already decoded. The strings are copies, so the tree
    // does not depend on the source text staying alive.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Element>> children;
    // All character data directly inside the element, joined across child elements and comments:
    // "a<b/>c" gives "ac". Blanks and line breaks are kept.
    std::string text;

    // Null when the key is absent, which callers tell apart from an empty value. The pointer is
    // into this element and dies with it.
    const std::string* attribute(std::string_view key) const {
        for (const auto& [k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
    // Looks at direct children only and returns the first match; the element stays owned by its
    // parent.
    const Element* child(std::string_view wanted) const {
        for (const auto& c : children)
            if (c->name == wanted) return c.get();
        return nullptr;
    }
};

// Carries only what went wrong. read_template_object catches it and puts the file name in front,
// so it must not leave this file.
struct XmlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Appends one code point as one to four bytes: the lead byte tells the length, and each following
// byte holds six bits. 0x20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    // Zero, surrogate halves and values above 0x10FFFF are not characters XML can hold, and the
    // branches below rely on the upper limit to fit in four bytes.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        throw XmlError("a bad character reference");
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class XmlReader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader. The finished tree may outlive
    // both.
    explicit XmlReader(std::string_view text) : s_(text) {}

    // Meant for one call per reader, since the cursor is never set back. Exactly one root element
    // is accepted, with only blanks, comments and declarations around it.
    std::unique_ptr<Element> document() {
        skip_misc();
        if (!at("<")) throw XmlError("no element");
        auto root = element(0);
        skip_misc();
        if (i_ != s_.size()) throw XmlError("text after the end of the document");
        return root;
    }

private:
    // Compares without moving the cursor. Near the end substr gives a shorter piece, which simply
    // does not match; the cursor must never pass the end, or substr would throw.
    bool at(std::string_view w) const { return s_.substr(i_, w.size()) == w; }
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skip_space() {
        while (i_ < s_.size() && space(s_[i_])) ++i_;
    }
    // Leaves the cursor just behind the end mark, which the CDATA branch in element() uses to work
    // out where its content stopped.
    void skip_past(std::string_view end) {
        const auto k = s_.find(end, i_);
        if (k == std::string_view::npos) throw XmlError("'" + std::string(end) + "' missing");
        i_ = k + end.size();
    }
    // Declarations, comments and blanks around the root element.
    void skip_misc() {
        while (true) {
            skip_space();
            if (at("<?")) {
                skip_past("?>");
            } else if (at("<!--")) {
                skip_past("-->");
            } else if (at("<!")) {
                // Comments share the "<!" opening and were tried first, so a DOCTYPE is what
                // typically arrives here. It is refused rather than skipped, because it could
                // define entities.
                throw XmlError("document type declarations are not read");
            } else {
                return;
            }
        }
    }
    // Stops at the first delimiter without consuming it, so the caller can still test for '=', '>'
    // or "/>". Names are not checked against XML's full naming rules.
    std::string name() {
        const std::size_t start = i_;
        while (i_ < s_.size() && !space(s_[i_]) && s_[i_] != '=' && s_[i_] != '>' && s_[i_] != '/' &&
               s_[i_] != '<')
            ++i_;
        if (i_ == start) throw XmlError("a name expected");
        return std::string(s_.substr(start, i_ - start));
    }
    // Goes over the raw text once and never looks at its own output again, so "&amp;lt;" gives the
    // text "&lt;" and not "<".
    std::string decoded(std::string_view raw) const {
        std::string out;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] != '&') {
                out += raw[k];
                continue;
            }
            const auto end = raw.find(';', k);
            if (end == std::string_view::npos) throw XmlError("an '&' without its ';'");
            const std::string_view ref = raw.substr(k + 1, end - k - 1);
            if (ref == "amp")
                out += '&';
            else if (ref == "lt")
                out += '<';
            else if (ref == "gt")
                out += '>';
            else if (ref == "quot")
                out += '"';
            else if (ref == "apos")
                out += '\'';
            else if (ref.size() > 1 && ref[0] == '#') {
                // Both "&#233;" and "&#xE9;" give the same letter; only a lower-case x marks
                // hexadecimal.
                const bool hex = ref[1] == 'x';
                const std::string digits(ref.substr(hex ? 2 : 1));
                // Eight digits at most keep the value within 32 bits, so the cast below loses
                // nothing. The character check matters too, as stoul would accept a sign or
                // leading blanks and ignore trailing rubbish.
                if (digits.empty() || digits.size() > 8 ||
                    digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                        std::string::npos)
                    throw XmlError("a bad character reference");
                append_utf8(out, static_cast<std::uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10)));
            } else {
                throw XmlError("an unknown entity &" + std::string(ref) + ";");
            }
            // Continue from the ';', which the loop's own step then passes.
            k = end;
        }
        return out;
    }
    // Expects the cursor on '<' and leaves it behind the element's end. It calls itself for each
    // child, so the depth limit is what keeps a deeply nested file from exhausting the stack, here
    // and in the functions that later walk the tree.
    std::unique_ptr<Element> element(std::size_t depth) {
        if (depth > MAX_NESTING) throw XmlError("elements nest too deep");
        ++i_;  // '<'
        auto e = std::make_unique<Element>();
        e->name = name();
        while (true) {
            skip_space();
            if (i_ >= s_.size()) throw XmlError("the file ends inside <" + e->name + ">");
            if (at("/>")) {
                i_ += 2;
                return e;
            }
            if (at(">")) {
                ++i_;
                break;
            }
            std::string key = name();
            skip_space();
            if (!at("=")) throw XmlError("attribute " + key + " has no value");
            ++i_;
            skip_space();
            if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\''))
                throw XmlError("attribute " + key + " is not quoted");
            // The value runs to the next quote of the same kind, so the other kind may appear
            // inside it unescaped.
            const char quote = s_[i_++];
            const auto end = s_.find(quote, i_);
            if (end == std::string_view::npos) throw XmlError("attribute " + key + " is not closed");
            // Decoding waits until the value has been cut out; done earlier, a "&quot;" would look
            // like the closing quote.
            e->attributes.emplace_back(std::move(key), decoded(s_.substr(i_, end - i_)));
            i_ = end + 1;
        }
        while (true) {
            const auto lt = s_.find('<', i_);
            if (lt == std::string_view::npos) throw XmlError("<" + e->name + "> is not closed");
            // Text up to the next '<' is added before the cursor moves on, which keeps the pieces
            // in document order.
            e->text += decoded(s_.substr(i_, lt - i_));
            i_ = lt;
            if (at("<!--")) {
                skip_past("-->");
            } else if (at("<![CDATA[")) {
                // Nine is the length of "<![CDATA[" and the three taken off below that of "]]>".
                // The content is added as it stands, since references have no meaning there.
                const std::size_t start = i_ + 9;
                skip_past("]]>");
                e->text.append(s_.substr(start, i_ - 3 - start));
            } else if (at("</")) {
                i_ += 2;
                if (name() != e->name) throw XmlError("<" + e->name + "> is closed by another element");
                skip_space();
                if (!at(">")) throw XmlError("a closing tag without '>'");
                ++i_;
                return e;
            } else {
                // Reached only after comments, CDATA and closing tags are ruled out, so any other
                // '<' must open a child.
                e->children.push_back(element(depth + 1));
            }
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// A value that does not parse as a decimal is passed on as a string instead of failing here.
json number_or_text(const std::string& v) {
    const auto d = parse_decimal(v);
    return d ? json(*d) : json(v);
}

// <properties> as the JSON format's property list; a class value becomes an
// object of its members, as the JSON format writes it.
json class_members(const Element& properties);

// Gives an array of objects with "name", "type", "value" and sometimes "propertytype". Children
// other than <property> are passed over.
json property_list(const Element& properties) {
    json list = json::array();
    for (const auto& p : properties.children) {
        if (p->name != "property") continue;
        json item = json::object();
        const std::string* key = p->attribute("name");
        if (!key) throw XmlError("a property without a name");
        item["name"] = *key;
        const std::string* type = p->attribute("type");
        // A property without a type is a string.
        item["type"] = type ? *type : "string";
        if (const std::string* pt = p->attribute("propertytype")) item["propertytype"] = *pt;
        // A class keeps its members in a nested <properties>; without one it becomes an empty
        // object, not null.
        if (type && *type == "class") {
            const Element* members = p->child("properties");
            item["value"] = members ? class_members(*members) : json::object();
        } else {
            const std::string* value = p->attribute("value");
            // A value may be written as the element's text instead of an attribute. Either way it
            // stays a string here, even when the type names a number or a boolean.
            item["value"] = value ? *value : p->text;
        }
        list.push_back(std::move(item));
    }
    return list;
}

// Calls property_list and is called by it, so classes within classes work. Only names and values
// survive, and a repeated name keeps its last value.
json class_members(const Element& properties) {
    json members = json::object();
    for (const json& item : property_list(properties))
        members[item["name"].get<std::string>()] = item["value"];
    return members;
}

// Turns "0,0 16,-8" into [{x:0,y:0},{x:16,y:-8}]. Runs of spaces count as one separator, and empty
// text gives an empty array.
json points(const std::string& text) {
    json out = json::array();
    std::size_t k = 0;
    while (k < text.size()) {
        while (k < text.size() && text[k] == ' ') ++k;
        if (k >= text.size()) break;
        auto end = text.find(' ', k);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(k, end - k);
        const auto comma = pair.find(',');
        // Without a comma both halves stay empty, so a lone number fails in the same check as a
        // half that does not parse.
        const auto x = comma == std::string::npos ? std::nullopt : parse_decimal(pair.substr(0, comma));
        const auto y = comma == std::string::npos ? std::nullopt : parse_decimal(pair.substr(comma + 1));
        if (!x || !y) throw XmlError("a point that is not x,y: '" + pair + "'");
        out.push_back({{"x", *x}, {"y", *y}});
        k = end;
    }
    return out;
}

// Copies only the attributes and children listed here; everything else is dropped silently, so a
// new field has to be added to these lists.
json xml_object(const Element& object) {
    json o = json::object();
    for (const auto& [key, value] : object.attributes) {
        // Kept as text even when they look like numbers, so an object named "12" keeps a string
        // name.
        if (key == "name" || key == "type" || key == "class")
            o[key] = value;
        else if (key == "x" || key == "y" || key == "width" || key == "height" || key == "rotation" ||
                 key == "id" || key == "gid")
            o[key] = number_or_text(value);
    }
    for (const auto& c : object.children) {
        if (c->name == "properties")
            o["properties"] = property_list(*c);
        else if (c->name == "ellipse")
            o["ellipse"] = true;
        else if (c->name == "point")
            o["point"] = true;
        else if (c->name == "text")
            o["text"] = json::object();
        else if (c->name == "polygon" || c->name == "polyline") {
            const std::string* p = c->attribute("points");
            o[c->name] = p ? points(*p) : json::array();
        }
    }
    return o;
}

}  // namespace

json read_template_object(std::string_view text, const std::string& file) {
    std::size_t first = 0;
    while (first < text.size() &&
           (text[first] == ' ' || text[first] == '\n' || text[first] == '\r' || text[first] == '\t'))
        ++first;
    if (first < text.size() && text[first] == '{') {
        // Measured before parsing, so that a hostile depth is refused before json::parse builds
        // the nested value.
        if (json_nesting(text) > MAX_NESTING)
            throw DataError(file + ": the template nests more than " + std::to_string(MAX_NESTING) + " deep");
        json doc;
        try {
            doc = json::parse(text);
        } catch (const json::exception& e) {
            throw DataError(file + ": the template is not valid JSON (" + e.what() + ")");
        }
        auto it = doc.find("object");
        // find on a value that is not an object gives end(), so calling it before the is_object
        // test does no harm.
        if (!doc.is_object() || it == doc.end() || !it->is_object())
            throw DataError(file + ": the template holds no object");
        return *it;
    }
    try {
        const auto root = XmlReader(text).document();
        if (root->name != "template")
            throw XmlError("the root element is <" + root->name + ">, not <template>");
        const Element* object = root->child("object");
        if (!object) throw XmlError("the template holds no object");
        return xml_object(*object);
    } catch (const XmlError& e) {
        throw DataError(file + ": the template cannot be read: " + e.what());
    } catch (const std::out_of_range&) {
        throw DataError(file + ": the template cannot be read: a character reference out of range");
    }
}

}  // namespace quorrel
