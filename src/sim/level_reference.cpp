#include "sim/level_reference.h"

#include <sstream>

#include "assets/trigger_parser.h"
#include "core/messages.h"
#include "sim/level_vocabulary.h"

namespace quorrel {

namespace {

// The lists' texts are phrases; the reference prints them as sentences.
std::string sentence(std::string_view text) {
    std::string s(text);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s + ".";
}

std::string short_name(std::string_view message) {
    return std::string(message.starts_with(msg::SCRIPT_PREFIX) ? message.substr(msg::SCRIPT_PREFIX.size())
                                                               : message);
}

}  // namespace

std::string level_reference() {
    std::ostringstream out;
    out << "# Level makers' reference\n\n"
           "Printed by `quorrel-sim --reference` from the lists the game and its checker use; a test keeps\n"
           "this file current. `quorrel-sim --check` holds levels to it.\n\n"
           "## Object types\n\n"
           "Property values are text in the map; Tiled's `int`, `float` and `bool` properties are read as\n"
           "the same text. A flag is true for yes, true or 1 in any letter case. A property no type reads,\n"
           "or a trigger a type does not fire, does nothing.\n";
    for (const ObjectTypeInfo& t : object_types()) {
        out << "\n### " << t.type << "\n\n" << sentence(t.meaning) << "\n";
        if (!t.properties.empty()) {
            out << "\n| Property | Value | Default | Meaning |\n|---|---|---|---|\n";
            for (const PropertyInfo& p : t.properties)
                out << "| `" << p.key << "` | " << kind_text(p.kind) << " | "
                    << (p.initial.empty() ? std::string("-") : "`" + std::string(p.initial) + "`") << " | "
                    << p.meaning << " |\n";
        }
        const auto& triggers = trigger_names(t.type);
        if (!triggers.empty() && t.type != "Comment") {
            out << "\nTriggers:";
            for (std::size_t i = 0; i < triggers.size(); ++i) out << (i ? ", `" : " `") << triggers[i] << "`";
            out << ".\n";
        }
    }
    out << "\n## Trigger statements\n\n"
           "A trigger's value is one or more statements joined by `|`, each `Message:key=value;key=value`\n"
           "(`Message` alone when there are no parameters). The message may be written with or without\n"
           "its `TAV_MESSAGE_` prefix. Every message also carries `senderName` and `position`, the sending\n"
           "object's name and place, which a statement cannot set. These keys limit a statement:\n\n"
           "| Key | Value | Meaning |\n|---|---|---|\n";
    for (const ParameterInfo& p : statement_limits())
        out << "| `" << p.key << "` | " << kind_text(p.kind) << " | " << p.meaning << " |\n";
    out << "\n## Messages\n";
    for (const MessageInfo& m : script_messages()) {
        out << "\n### " << short_name(m.name) << "\n\n" << sentence(m.effect) << "\n";
        if (m.parameters.empty()) continue;
        out << "\n| Parameter | Value | Needed | Meaning |\n|---|---|---|---|\n";
        for (const ParameterInfo& p : m.parameters)
            out << "| `" << p.key << "` | " << kind_text(p.kind) << " | " << (p.required ? "yes" : "no")
                << " | " << p.meaning << " |\n";
    }
    return out.str();
}

}  // namespace quorrel
