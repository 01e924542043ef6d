// ombrel-cli COMMAND ARGUMENTS [OPTIONS]: finds the command, parses the
// options and runs it. Each command lives in its own cmd_*.cpp file and is
// listed in kCommands.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace {

// One table drives the program: its entries supply the help listing, the name main matches, and
// the argument count and option groups main checks before calling run. Help and version requests
// are answered before the options are parsed; the command is looked up after, because its name is
// simply the first positional argument the parser leaves. Each refusal in main returns through
// badUsage, so a command's run starts only once its arguments and options have passed these
// checks.
const CliCommand* const kCommands[] = {
    &infoCommand,   &dumpCommand,      &tocCommand,     &renderCommand,
    &benchCommand,  &exportWolCommand, &typesetCommand, &linesCommand,
    &searchCommand, &linksCommand,     &mediaCommand,
};

// Nothing links this text to the parser, so an option added there has to be described here by
// hand. It is printed through %s, so a percent sign in it would need no doubling.
const char* const kOptionsHelp =
    "options:\n"
    "  --width W --height H   page area in pixels (default 600x800)\n"
    "  --font-size N          base font size in pixels (default 28, as the reader)\n"
    "  --interline P          line height in percent\n"
    "  --breaker optimal|first-fit  how justified text is broken (default optimal)\n"
    "  --pages A-B            render: the pages to draw (export-wol refuses it)\n"
    "  --two-pages            two pages side by side\n"
    "  --scroll               one continuous column instead of pages\n"
    "  --rotate N             quarter turns (0-3)\n"
    "  --no-header            pages without their header\n"
    "  --fonts DIR            font folder (default: beside the program)\n"
    "  --hyph FILE            hyphenation dictionary (default: beside the program)\n"
    "  --css FILE             style sheet used in place of the built-in one\n"
    "  --entry NAME           the book of a ZIP archive holding several (default: the last)\n"
    "  --no-publisher-fonts   an EPUB's own fonts (@font-face) left unused\n"
    "  --bits 1|2             export-wol: bits per pixel of the pages (default 2)\n"
    "  --levels N             export-wol: contents levels, 1-3 (default 3)\n"
    "  --quiet                export-wol: no progress bar on a terminal\n"
    "  --runs N               bench: runs whose median is reported (default 5)\n"
    "  --beside-first-fit     bench: time first-fit layouts too, each after a run\n"
    "  --json                 info: the facts as one JSON object\n"
    "  --visual               info: title and authors in display order, left to right\n"
    "  --history FILE         info: list the book's bookmarks from this history file\n"
    "  --verbose              render: name each file written\n"
    "  --faces                dump: lay the book out and name the face of each element\n"
    "  --open-link N          render: follow the screen's N-th link first, as a click\n"
    "  --limit N              search: list at most N hits (the count stays the book's)\n"
    "  --yo-as-ye             search: Cyrillic е and ё match each other\n"
    "  --decode               media: decode each clip whole and report what it holds\n"
    "  --version              the program's version\n"
    "A command refuses the options that do not apply to it.\n";

void printUsage(FILE* out) {
    fprintf(out, "usage: ombrel-cli COMMAND BOOK [options]\n\ncommands:\n");
    for (const CliCommand* command : kCommands) {
        // Name and arguments are joined first so that the padding covers both: "search BOOK TEXT"
        // is 16 characters and gets 6 blanks to fill 22, while a longer call is not cut but pushes
        // its summary right.
        std::string call = std::string(command->name) + " " + command->argumentNames;
        fprintf(out, "  %-22s %s\n", call.c_str(), command->summary);
    }
    fprintf(out, "\n%s", kOptionsHelp);
}

// A reason and the short usage line: the whole help is one --help away.
int badUsage(const std::string& reason) {
    // main passes an empty reason when no command was given, and then the usage lines stand alone.
    if (!reason.empty()) fprintf(stderr, "ombrel-cli: %s\n", reason.c_str());
    fprintf(stderr,
            "usage: ombrel-cli COMMAND BOOK [options]\n"
            "Try 'ombrel-cli --help' for the commands and options.\n");
    return kExitBadUsage;
}

// shortName is null for a flag with no short form, as with --version, so it is tested before
// strcmp, which must not get a null pointer.
bool isFlag(const char* arg, const char* name, const char* shortName) {
    return strcmp(arg, name) == 0 || (shortName && strcmp(arg, shortName) == 0);
}

// The first option given that the command does not take, "" when none.
std::string inapplicableOption(const CliCommand& command, const CliOptions& options) {
    // Groups are bits: given 0b101 against an accepted 0b011 leaves 0b100, so something is refused
    // and the loop looks for the first name holding such a bit.
    if ((options.givenGroups & ~command.optionGroups) == 0) return std::string();
    for (const std::string& name : options.givenNames)
        if ((cliOptionGroup(name) & ~command.optionGroups) != 0) return name;
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    std::string error;
    // This scan comes before parsing so that --help works even beside options the parser would
    // reject. It stops at "--", after which "--help" is no longer taken as a flag here.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) break;
        if (isFlag(argv[i], "--help", "-h")) {
            printUsage(stdout);
            return kExitOk;
        }
        if (isFlag(argv[i], "--version", nullptr)) {
            printf("ombrel-cli %s\n", OMBREL_VERSION);
            return kExitOk;
        }
    }
    // Options may stand before the command as well as after it.
    if (!parseCliOptions(argc, argv, 1, options, error)) return badUsage(error);
    if (options.arguments.empty()) return badUsage("");
    // The name is copied before erase removes it; afterwards index 0 is the book, and search finds
    // its TEXT at index 1.
    std::string name = options.arguments.front();
    options.arguments.erase(options.arguments.begin());
    const CliCommand* command = nullptr;
    for (const CliCommand* candidate : kCommands)
        if (name == candidate->name) command = candidate;
    if (!command) return badUsage("unknown command " + name);
    if (static_cast<int>(options.arguments.size()) != command->argumentCount)
        return badUsage(name + " takes " + command->argumentNames);
    std::string refused = inapplicableOption(*command, options);
    if (!refused.empty()) return badUsage("--" + refused + " does not apply to " + name);
    // A WOL file holds a whole book with its contents: a page range would be
    // silently lost, so it is refused rather than ignored.
    if (command == &exportWolCommand && options.firstPage > 0)
        return badUsage("export-wol writes the whole book and takes no --pages");
    return command->run(options);
}
