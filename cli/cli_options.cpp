// The common options of every command: "--name value" or "--name=value";
// anything not starting with "--" is a positional argument, and "--" ends
// the options.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace {

// Largest page side and font size the options accept, in pixels.
const int kMaxPageSide = 16384;
const int kMaxFontSize = 512;
const int kMaxInterline = 1000;  // percent
const int kMaxBenchRuns = 1000;
// More links than any screen shows.
const int kMaxOpenLink = 1000000;

// Writes `value` only on success, so a refused number leaves the default in place. The range check
// precedes the cast, so callers must pass bounds that fit an int.
bool parseNumber(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    // strtol reports overflow through errno but does not clear it on success, so a leftover error
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    long number = strtol(text.c_str(), &end, 10);
    // The end pointer must reach the terminator: "12px" stops at "p" and is refused.
    if (errno != 0 || *end != 0 || number < low || number > high) return false;
    value = static_cast<int>(number);
    return true;
}

// "7" sets both ends to 7 and "3-9" sets 3 and 9. "3-", "-9" and "9-3" are refused, the first two
// because an empty part is not a number. The first page may already be stored when the second
// fails, so the options are unusable after false.
bool parsePageRange(const std::string& text, CliOptions& options) {
    size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!parseNumber(text, 1, 1 << 30, options.firstPage)) return false;
        options.lastPage = options.firstPage;
        return true;
    }
    return parseNumber(text.substr(0, dash), 1, 1 << 30, options.firstPage) &&
           parseNumber(text.substr(dash + 1), 1, 1 << 30, options.lastPage) &&
           options.firstPage <= options.lastPage;
}

struct ValueOption {
    const char* name;
    unsigned group;
    // Stores the value; false when it is not acceptable.
    bool (*store)(const std::string& value, CliOptions& options);
};

// Parsing and group lookup both read this table, so a new row needs no other change in this file.
// Options whose field uses 0 for "not given" start their range at 1; limit may be 0 because its
// unset value is -1.
const ValueOption kValueOptions[] = {
    {"width", kOptPage,
     [](const std::string& v, CliOptions& o) { return parseNumber(v, 1, kMaxPageSide, o.width); }},
    {"height", kOptPage,
     [](const std::string& v, CliOptions& o) { return parseNumber(v, 1, kMaxPageSide, o.height); }},
    {"font-size", kOptType,
     [](const std::string& v, CliOptions& o) {
         return parseNumber(v, 1, kMaxFontSize, o.fontSize);
     }},
    {"interline", kOptType,
     [](const std::string& v, CliOptions& o) {
         return parseNumber(v, 1, kMaxInterline, o.interline);
     }},
    {"breaker", kOptType,
     [](const std::string& v, CliOptions& o) {
         // Assigned on either spelling, so a later "optimal" undoes an earlier "first-fit".
         o.firstFit = v == "first-fit";
         return o.firstFit || v == "optimal";
     }},
    {"pages", kOptPages, [](const std::string& v, CliOptions& o) { return parsePageRange(v, o); }},
    {"rotate", kOptPage,
     [](const std::string& v, CliOptions& o) { return parseNumber(v, 0, 3, o.rotate); }},
    {"bits", kOptWol,
     [](const std::string& v, CliOptions& o) { return parseNumber(v, 1, 2, o.wolBits); }},
    {"levels", kOptWol,
     [](const std::string& v, CliOptions& o) { return parseNumber(v, 1, 3, o.wolLevels); }},
    {"open-link", kOptLink,
     [](const std::string& v, CliOptions& o) {
         return parseNumber(v, 1, kMaxOpenLink, o.openLink);
     }},
    {"runs", kOptRuns,
     [](const std::string& v, CliOptions& o) {
         return parseNumber(v, 1, kMaxBenchRuns, o.benchRuns);
     }},
    {"limit", kOptSearch,
     [](const std::string& v, CliOptions& o) { return parseNumber(v, 0, 1 << 30, o.searchLimit); }},
    {"history", kOptHistory,
     [](const std::string& v, CliOptions& o) {
         o.historyFile = v;
         return !v.empty();
     }},
    {"fonts", kOptEngine,
     [](const std::string& v, CliOptions& o) {
         o.fontsDir = v;
         return !v.empty();
     }},
    {"hyph", kOptEngine,
     [](const std::string& v, CliOptions& o) {
         o.hyphFile = v;
         return !v.empty();
     }},
    {"css", kOptEngine,
     [](const std::string& v, CliOptions& o) {
         o.cssFile = v;
         return !v.empty();
     }},
    {"entry", kOptEngine,
     [](const std::string& v, CliOptions& o) {
         o.archiveEntry = v;
         return !v.empty();
     }},
};

struct FlagOption {
    const char* name;
    unsigned group;
    // A pointer to member lets one assignment in the parser serve every flag row.
    bool CliOptions::*flag;
};

const FlagOption kFlagOptions[] = {
    {"two-pages", kOptPage, &CliOptions::twoPages},
    {"scroll", kOptPage, &CliOptions::scroll},
    {"no-header", kOptPage, &CliOptions::noHeader},
    {"json", kOptJson, &CliOptions::json},
    {"visual", kOptVisual, &CliOptions::visual},
    {"verbose", kOptVerbose, &CliOptions::verbose},
    {"yo-as-ye", kOptSearch, &CliOptions::yoAsYe},
    {"quiet", kOptWol, &CliOptions::quiet},
    {"beside-first-fit", kOptRuns, &CliOptions::besideFirstFit},
    {"faces", kOptFaces, &CliOptions::faces},
    {"decode", kOptMedia, &CliOptions::decode},
    {"no-publisher-fonts", kOptEngine, &CliOptions::noPublisherFonts},
};

}  // namespace

// Each row has a nonzero group, which keeps 0 free to mean unknown.
unsigned cliOptionGroup(const std::string& name) {
    for (const FlagOption& option : kFlagOptions)
        if (name == option.name) return option.group;
    for (const ValueOption& option : kValueOptions)
        if (name == option.name) return option.group;
    return 0;
}

// Works left to right, so a repeated value option keeps its last value. After false, `options`
// holds whatever was stored before the bad argument.
bool parseCliOptions(int argc, char** argv, int first, CliOptions& options, std::string& error) {
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        // The size test lets "-" and an empty string through as positional arguments; "-x" is
        // positional too, as there are no short options.
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            options.arguments.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg.substr(2);
        std::string value;
        bool inlineValue = false;
        // Only the first "=" splits, so "--css=a=b.css" gives the name "css" and the value
        // "a=b.css".
        size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            inlineValue = true;
        }
        bool known = false;
        for (const FlagOption& option : kFlagOptions) {
            if (name != option.name) continue;
            // Even "--json=" with nothing after the sign is refused.
            if (inlineValue) {
                error = "--" + name + " takes no value";
                return false;
            }
            options.*option.flag = true;
            known = true;
        }
        for (const ValueOption& option : kValueOptions) {
            if (name != option.name) continue;
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    error = "--" + name + " needs a value";
                    return false;
                }
                // Takes the next argument whatever it looks like, even one starting with "--", and
                // steps past it so that it is not read again as a positional argument.
                value = argv[++i];
            }
            if (!option.store(value, options)) {
                error = "bad value for --" + name + ": " + value;
                return false;
            }
            known = true;
        }
        if (!known) {
            error = "unknown option " + arg;
            return false;
        }
        // Reached only once the option is accepted. "--width 500 --json" leaves the bits 2 | 64 =
        // 66; repeating an option adds its name again but changes no bit.
        options.givenGroups |= cliOptionGroup(name);
        options.givenNames.push_back(name);
    }
    return true;
}
