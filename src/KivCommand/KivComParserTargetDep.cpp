/*
 * Turns command descriptors read from a processor definition into a command table and runs the
 * matched commands on an emulator module. loadCommands compiles the descriptors; after that
 * executeCommand looks the tag up in a fixed route table, sends the route's word and joined
 * destinations to the emulator, and prints the answer. A successful command may also send a
 * mapping line to the head of the command chain, and then signals the target's state. connectLinks
 * supplies those two gates and setEmulator the module; without an emulator a routed command ends
 * in an error line.
 */
#include "KivCommand/KivComParserTargetDep.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/KivframeDebug.h"
#include "interfaces/IOrvEmu.h"

namespace {

struct TagRoute {
    const char* tag;
    const char* word;
    bool withDestinations;
};
// The second tag of each pair sends the same word with an empty argument: stackd becomes "stack"
// with "", while stack passes its dest values along.
const TagRoute routes[] = {
    {"stack", "stack", true}, {"stackd", "stack", false}, {"xadr", "xadr", true},
    {"xadrd", "xadr", false}, {"dm", "dm", true},         {"dmd", "dm", false},
};

// A field's text: an identifier, or a quoted text, which is how a descriptor with blanks can be written;
// anything else (absent, a number) is the empty text.
std::string textOf(const DefTree& tree, DefHandle record, const char* name) {
    const DefHandle field = tree.findField(record, name);
    if (field == 0 || !DefTree::isField(field) || tree.getValueCount(field) < 1)
        return {};
    const DefHandle value = tree.getValue(field, 0);
    const char* text = tree.getValueType(value) == DefClassIdent    ? tree.getIdent(value)
                       : tree.getValueType(value) == DefClassString ? tree.getText(value)
                                                                    : nullptr;
    return text != nullptr ? text : "";
}

} // namespace

KivComParserTargetDep::KivComParserTargetDep(std::string_view name)
    : KivComParser(name), stateGate(std::string(name) + ".state"),
      commandGate(std::string(name) + ".kivCommand") {
    setTitle("Target dependent commands");
}

KivComParserTargetDep::~KivComParserTargetDep() {
    // Runs here while the two gates of this class still exist; members are destroyed after this
    // body.
    shutdown();
}

void KivComParserTargetDep::connectLinks(const KivCommandLinks& links) {
    KivComParser::connectLinks(links);
    if (links.head != nullptr)
        commandGate.connect(links.head);
    if (links.target != nullptr && links.target->parts().state != nullptr)
        stateGate.connect(links.target->parts().state);
}

std::int32_t KivComParserTargetDep::loadCommands(const DefTree& tree, DefHandle field) {
    if (tree.findField(field, "Name") != 0)
        setTitle(textOf(tree, field, "Name"));
    syntax_.clear();
    for (DefHandle command = tree.findField(field, "Command"); command != 0;
         command = tree.getNextSame(command))
        syntax_.push_back(DefTree::isRecord(command) ? textOf(tree, command, "Syntax") : std::string());
    count_ = static_cast<std::int32_t>(syntax_.size());
    if (count_ == 0)
        return 1;
    // The pointers are taken only once syntax_ has its final size, because growing the vector may
    // move the strings. The null entry marks the end.
    std::vector<const char*> table;
    for (const std::string& text : syntax_)
        table.push_back(text.c_str());
    table.push_back(nullptr);
    addCommands(table.data());
    loaded_ = true;
    return 1;
}

std::int32_t KivComParserTargetDep::joinValues(const KivCommandParams& params, const char* name, char* buffer,
                                               std::size_t size) {
    if (buffer == nullptr || size == 0)
        return 1;
    std::string text;
    const std::int32_t count = params.getCount(name);
    // Stops adding once the text fills the buffer, and the copy below cuts it: with size 8, "abc"
    // and "defg" join to eight characters and "abc def" is stored.
    for (std::int32_t i = 0; i < count && text.size() < size; ++i) {
        if (i > 0)
            text += ' ';
        const char* value = params.getString(name, i);
        text += value != nullptr ? value : "";
    }
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    return 1;
}

std::int32_t KivComParserTargetDep::executeCommand(const char* tag, KivCommandParams& params,
                                                   KivCommandInput* input, std::ostream* out) {
    KivKey<KivCommand> head(commandGate);
    const TagRoute* route = nullptr;
    for (const TagRoute& candidate : routes)
        if (tag != nullptr && strcasecmp(tag, candidate.tag) == 0)
            route = &candidate;
    if (!loaded_ || route == nullptr)
        return 0;

    // A stream without a buffer discards what is written, so a null out needs no further tests.
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    if (emulator_ == nullptr) {
        KIV_LOG(2, "No access to emulator");
        stream << "No access to emulator\n";
        return -1;
    }
    char argument[textSize] = {};
    if (route->withDestinations)
        joinValues(params, "dest", argument, sizeof argument);
    const char* mapperLine = nullptr;
    // Only dm with on or off gets a mapping line; dmd shares the word, but its argument is empty
    // and matches neither.
    if (std::strcmp(route->word, "dm") == 0 && head) {
        if (strcasecmp(argument, "on") == 0)
            mapperLine = "map XDATA all clear";
        else if (strcasecmp(argument, "off") == 0)
            mapperLine = "map XDATA all none";
    }

    // One byte more than the module may fill, so that an answer without its end is still a text.
    char answer[textSize + 1] = {};
    const std::uint32_t status = emulator_->ExecuteCmd(route->word, argument, answer, 0, nullptr);
    answer[textSize] = 0;
    if (answer[0] != 0)
        stream << answer << '\n';
    if (status != ORV_EMU_OK)
        return -1;
    if (mapperLine != nullptr)
        head->execute(mapperLine, input, out);
    // Comes last, so the state change is signalled after both the emulator command and the mapping
    // line have run.
    if (KivKey<KivState> state{stateGate})
        state->change(0x1FF);
    return 1;
}
