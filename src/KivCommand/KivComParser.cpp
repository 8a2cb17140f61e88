/*
 * Compiles a null-terminated array of command texts into descriptors and matches typed lines
 * against them. addCommands builds a new table aside and swaps it in under a mutex, while execute
 * and help work on their own reference to the table they found. A line that matches a descriptor
 * in full goes to the derived set's executeCommand; otherwise it travels on through
 * KivCommand::execute. Help ends in the base class in the same way.
 */
#include "KivCommand/KivComParser.h"

#include <sstream>
#include <utility>

namespace {

// A filter line switches on where the name stands after anything but '!', off after a '!'; a line
// without the name leaves the switch as it was.
bool applyFilter(const std::string& line, const std::string& target, bool on) {
    // Only the first occurrence counts: for the target "ABC", "=ABC" finds it at 1 after '=' and
    // switches on, "=!ABC" finds it at 2 after '!' and switches off.
    const std::size_t at = line.find(target);
    if (at == std::string::npos || at == 0)
        return on;
    return line[at - 1] != '!';
}

} // namespace

KivComParser::KivComParser(std::string_view name)
    : KivCommand(name), evalGate(std::string(name) + ".kivEval"),
      addrUnivGate(std::string(name) + ".addrUniv"), targetGate(std::string(name) + ".kivTarget"),
      table_(std::make_shared<const Table>()) {}

KivComParser::~KivComParser() {
    shutdown();
}

std::shared_ptr<const KivComParser::Table> KivComParser::table() const {
    std::lock_guard lock(tableMutex_);
    return table_;
}

std::size_t KivComParser::descriptorCount() const {
    return table()->size();
}

std::int32_t KivComParser::addCommands(const char* const* lines) {
    std::string target;
    {
        // Without a target the name stays empty, filter lines are then skipped and every
        // descriptor line is compiled.
        KivKey<KivTarget> key(targetGate);
        if (key && !key->getProperty("SelectedTarget", target))
            target.clear();
    }
    auto compiled = std::make_shared<Table>();
    bool on = true;
    for (const char* const* line = lines; line != nullptr && *line != nullptr; ++line) {
        const char* text = *line;
        if (text[0] == '*')
            continue;
        if (text[0] == '=') {
            if (!target.empty())
                on = applyFilter(text, target, on);
            continue;
        }
        if (!on)
            continue;
        KivCommandDesc desc;
        if (desc.compile(text) >= 0)
            compiled->push_back(std::move(desc));
    }
    // Declared outside the locked block, so that a last reference to the old table is dropped, and
    // its descriptors destroyed, after the mutex is free again.
    std::shared_ptr<const Table> old;
    {
        std::lock_guard lock(tableMutex_);
        old = std::exchange(table_, std::move(compiled));
    }
    return 0;
}

std::int32_t KivComParser::execute(const char* line, KivCommandInput* input, std::ostream* out) {
    // The evaluator stays held while the line travels on through the sets behind this one.
    KivKey<KivCommandEval> eval(evalGate);
    const char* text = line != nullptr ? line : "";
    bool recognised = false;
    {
        const std::shared_ptr<const Table> descriptors = table();
        // The forms of one command follow each other in a table: once the line failed a command word,
        // the other forms of that word are passed over.
        const std::string* failedWord = nullptr;
        for (const KivCommandDesc& desc : *descriptors) {
            const std::string* word = desc.firstKeyword();
            if (word != nullptr && failedWord != nullptr && *word == *failedWord)
                continue;
            if (!desc.firstWordMatches(text)) {
                // The pointer refers into the table, which the reference held above keeps alive. A
                // descriptor without a keyword sets it to null, so the next one is tested afresh.
                failedWord = word;
                continue;
            }
            KivCommandParams params = desc.match(text, eval.get());
            if (params.fullMatch) {
                params.commandLine = text;
                const std::string& tag = desc.tag();
                const std::string bare = !tag.empty() && tag[0] == '!' ? tag.substr(1) : tag;
                return executeCommand(bare.c_str(), params, input, out);
            }
            recognised = recognised || params.commandWord;
        }
    }
    const std::int32_t result = KivCommand::execute(text, input, out);
    // A known command word with arguments that fit no form gives -99, but only if the rest of the
    // chain returned 0; any other result passes unchanged.
    return recognised && result == 0 ? -99 : result;
}

// A null or empty filter shows all but the hidden commands, "!" alone just the hidden ones, and
// "!ab" both kinds where the text contains AB. A filter needs two characters to match a command's
// text and three to match the title.
std::int32_t KivComParser::help(std::ostream* out, const char* filter) {
    std::string wanted = upperCase(filter != nullptr ? filter : "");
    const bool bang = !wanted.empty() && wanted[0] == '!';
    if (bang)
        wanted.erase(0, 1);
    const bool all = filter == nullptr || filter[0] == 0;
    const bool titleMatches = wanted.size() > 2 && upperCase(title_).find(wanted) != std::string::npos;
    bool titled = false;
    if (out != nullptr) {
        const std::shared_ptr<const Table> descriptors = table();
        for (const KivCommandDesc& desc : *descriptors) {
            const bool hidden = !desc.tag().empty() && desc.tag()[0] == '!';
            if (hidden && !bang)
                continue;
            std::ostringstream rendering;
            desc.printHelp(rendering);
            const bool show =
                titleMatches || all || (bang && wanted.empty() && hidden) ||
                (wanted.size() >= 2 && upperCase(rendering.str()).find(wanted) != std::string::npos);
            if (!show)
                continue;
            if (!titled && !title_.empty())
                *out << "\033[5m" << title_ << "\033[25m\n";
            titled = true;
            *out << '\t' << rendering.str();
            out->flush();
        }
    }
    return KivCommand::help(out, filter);
}

void KivComParser::connectLinks(const KivCommandLinks& links) {
    evalGate.connect(links.eval);
    addrUnivGate.connect(links.addrUniv);
    targetGate.connect(links.target);
}
