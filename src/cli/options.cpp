#include "cli/options.h"

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/help.h"
#include "cli/suggest.h"
#include "io/platform.h"
#include "morvane_version.h"
#include "run/results.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <sstream>

namespace morvane::cli {
namespace {

constexpr std::string_view kEndOfOptions = "--";

// Prints the message and a hint, and returns the exit code without ending the program, so the
// caller must return it. With a job the hint reads "morvane-cli swap --help", without one
// "morvane-cli --help".
[[nodiscard]] int usageError(const std::string& text, std::string_view job = {}) {
    std::cerr << kProgram << ": " << text << "\n"
              << "Try '" << kProgram << (job.empty() ? "" : " ") << job << " --help'.\n";
    return kExitUsage;
}

// The exit code after printing an answer (help, version, a listing) on standard output.
int answered(std::string_view text) {
    return printAnswer(text) ? kExitDone : kExitFileFailed;
}

// The same for the answer CLI11 gives to its help and version flags.
int answered(const CLI::App& app, const CLI::Error& asked) {
    std::ostringstream text;
    std::ostringstream errors;
    const int code = app.exit(asked, text, errors);
    std::cerr << errors.str();
    return code == kExitDone ? answered(text.str()) : code;
}

// Every name an app's options go by ("--long", "-o"), for suggestions.
void collectNames(const CLI::App& app, std::vector<std::string>& names) {
    // CLI11 keeps the names without their dashes. They are put back so that closestMatch compares
    // them with the word in the form it was typed and the suggestion can be copied as it stands.
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
}

// A lone "-" is standard input and "--" only ends the options, so neither counts. Other words with
// a leading dash do, "-1" included.
bool looksLikeOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && word != kEndOfOptions;
}

std::string didYouMean(const std::optional<std::string>& match) {
    return match ? "; did you mean " + *match + "?" : std::string();
}

constexpr std::string_view kHelpWord = "help";

std::string namesList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

std::string unknownJob(const std::string& word, const std::vector<std::string>& jobNames) {
    return "unknown job '" + word + "'" + didYouMean(closestMatch(word, jobNames)) + " (one of " +
           namesList(jobNames) + ")";
}

// The checks between options that every job makes, after its own: the usage error's text
// where they cannot go together.
std::optional<std::string> commonProblem(const CommonTexts& texts) {
    if (!texts.output.empty() && !texts.outDir.empty()) {
        return "-o and --out exclude each other";
    }
    if (texts.files.empty()) {
        return "no FILE given";
    }
    return std::nullopt;
}

// The options every job takes (result place, report), with the job; a usage error where they
// cannot go together.
std::variant<CliOptions, int> withCommonOptions(JobSpec job, const CommonTexts& texts,
                                                std::string_view name) {
    CliOptions options;
    options.job = std::move(job);
    options.outDir = texts.outDir;
    if (!texts.output.empty()) {
        options.output = texts.output;
    }
    options.quiet = texts.quiet;
    options.json = texts.json;
    options.dryRun = texts.dryRun;
    options.noClobber = texts.noClobber;
    options.files = texts.files;
    auto records = recordChoices(texts.records);
    if (const std::string* problem = std::get_if<std::string>(&records)) {
        return usageError(*problem, name);
    }
    options.records = std::get<run::RecordChoices>(std::move(records));
    options.standardInputName = texts.name;
    if (options.json && !options.dryRun &&
        (options.resultToStandardOutput() || options.resultNamesStandardOutput())) {
        return usageError("--json and a result on standard output cannot share it; name the "
                          "result with -o PATH",
                          name);
    }
    return options;
}

// Words after the job name that it has no place for.
std::optional<int> refuseMisplaced(const JobCommand& command, const CLI::App& sub) {
    for (const std::string& word : sub.remaining()) {
        if (const auto refusal = command.misplaced(word.substr(0, word.find('=')))) {
            return usageError(*refusal, command.info().name);
        }
    }
    return std::nullopt;
}

// The options of a job, checked; or the exit code of a usage error.
std::variant<CliOptions, int> jobOptions(const JobCommand& command, const CommonTexts& texts) {
    const std::string& name = command.info().name;
    if (const std::optional<std::string> text = command.listing()) {
        return answered(*text);
    }
    std::variant<JobSpec, std::string> built = command.build(texts);
    if (const std::string* error = std::get_if<std::string>(&built)) {
        return usageError(*error, name);
    }
    if (const std::optional<std::string> problem = commonProblem(texts)) {
        return usageError(*problem, name);
    }
    std::variant<CliOptions, int> options =
        withCommonOptions(std::move(std::get<JobSpec>(built)), texts, name);
    if (CliOptions* ready = std::get_if<CliOptions>(&options)) {
        ready->files = command.sourcePaths(texts);
    }
    return options;
}

// A word the chosen job did not take: an unknown option, or a FILE before the job name.
std::optional<int> refuseExtras(CLI::App& app, CLI::App& sub, std::string_view job) {
    std::vector<std::string> extras = app.remaining();
    const std::vector<std::string> subExtras = sub.remaining();
    extras.insert(extras.end(), subExtras.begin(), subExtras.end());
    for (const std::string& word : extras) {
        if (looksLikeOption(word)) {
            std::vector<std::string> names;
            // Suggestions come from the chosen job's options only, so an option of another job is
            // not offered.
            collectNames(sub, names);
            const std::string name = word.substr(0, word.find('='));
            return usageError("unknown option " + name + didYouMean(closestMatch(name, names)),
                              job);
        }
    }
    // Only the main app's words are examined, as those are the ones that no subcommand took.
    for (const std::string& word : app.remaining()) {
        if (!looksLikeOption(word) && word != kEndOfOptions) {
            return usageError("'" + word + "' before the job name; FILEs come after it", job);
        }
    }
    return std::nullopt;
}

// The job the words name (the first word that is a job's name), so that a usage error found
// before the job is known still points to that job's help; empty where none is named.
std::string_view jobNamedIn(const std::vector<std::string>& args, const JobCommands& commands) {
    for (const std::string& arg : args) {
        if (arg == kEndOfOptions) {
            break;
        }
        for (const auto& command : commands) {
            if (arg == command->info().name) {
                return command->info().name;
            }
        }
    }
    return {};
}

// A flag given a value ("--clear=false", "-n1") is refused rather than read as the flag
// (CLI11 would take "-n1" for -n and a FILE "-1").
std::optional<std::string> flagWithValue(const std::vector<std::string>& args,
                                         const FlagNames& flags) {
    for (const std::string& arg : args) {
        if (arg == kEndOfOptions) {
            break;
        }
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const bool shortWithValue = arg.size() > 2 && arg[0] == '-' && arg[1] != '-' &&
                                    std::isalpha(static_cast<unsigned char>(arg[2])) == 0 &&
                                    flags.contains(arg.substr(0, 2));
        if (looksLikeOption(arg) &&
            ((equals != std::string::npos && flags.contains(name)) || shortWithValue)) {
            return (shortWithValue ? arg.substr(0, 2) : name) + " takes no value, not '" + arg +
                   "'";
        }
    }
    return std::nullopt;
}

} // namespace

bool CommonTexts::hasStandardInput() const {
    return std::find(files.begin(), files.end(), run::kStandardStream) != files.end();
}

CLI::Option* FlagNames::add(CLI::App& app, const std::string& name, const std::string& help) {
    names_.insert(name);
    return app.add_flag(name, help)->disable_flag_override();
}

CLI::Option* FlagNames::add(CLI::App& app, const std::string& names, bool& value,
                            const std::string& help) {
    for (const std::string& name : CLI::detail::split(names, ',')) {
        names_.insert(name);
    }
    return app.add_flag(names, value, help)->disable_flag_override();
}

CLI::Validator checkedBy(std::function<std::string(const std::string&)> problem) {
    return CLI::Validator(
        [problem = std::move(problem)](std::string& text) { return problem(text); }, "");
}

CLI::Validator hexNumber(int digits) {
    return checkedBy([digits](const std::string& text) { return hexNumberProblem(text, digits); });
}

// The options every job takes, declared once: on the main app (accepted before the job name)
// and on each job's subcommand, all binding the same texts. Every path must name something.
void addCommonOptions(CLI::App& app, CommonTexts& texts, FlagNames& flags, const CommonHelp& help) {
    if (help.begin != nullptr) {
        app.add_option("--begin", texts.range.begin, help.begin)
            ->check(hexNumber(kOffsetDigits))
            ->type_name("HEX");
        app.add_option("--end", texts.range.end, help.end)
            ->check(hexNumber(kOffsetDigits))
            ->type_name("HEX");
        app.add_option("--length", texts.range.length, help.length)
            ->check(hexNumber(kOffsetDigits))
            ->type_name("HEX");
    }
    const CLI::Validator path =
        checkedBy([](const std::string& text) { return nonEmptyPathProblem(text); });
    const auto outDir = [&] {
        if (help.outDir != nullptr) {
            app.add_option("--out", texts.outDir, help.outDir)->check(path)->type_name("DIR");
        }
    };
    if (help.outDirFirst) {
        outDir();
    }
    if (help.output != nullptr) {
        app.add_option("-o,--output", texts.output, help.output)->check(path)->type_name("PATH");
    }
    if (!help.outDirFirst) {
        outDir();
    }
    // A job that writes nothing accepts -n and --dry-run as every job does, without listing them.
    flags.add(app, "-n,--no-clobber", texts.noClobber, help.noClobber ? help.noClobber : "")
        ->group(help.noClobber ? "Options" : "");
    flags.add(app, "--dry-run", texts.dryRun, help.dryRun ? help.dryRun : "")
        ->group(help.dryRun ? "Options" : "");
    flags.add(app, "--json", texts.json, help.json);
    flags.add(app, "--quiet", texts.quiet, help.quiet);
    addRecordOptions(app, texts.records, flags);
}

bool CliOptions::resultToStandardOutput() const {
    // A job that writes no result (sum, fixsum --check, guess) only reads standard input.
    if (resultCount(job) == 0) {
        return false;
    }
    return output ? *output == run::kStandardStream
                  : files.size() == 1 && files.front() == run::kStandardStream &&
                        standardInputName.empty();
}

bool CliOptions::resultNamesStandardOutput() const {
    return output && *output != run::kStandardStream &&
           platform::ownDescriptorNamed(*output) == platform::kStandardOutputNumber;
}

std::string terminalRefusal(const CliOptions& options, bool outputIsTerminal) {
    if (!outputIsTerminal || options.dryRun ||
        (!options.resultToStandardOutput() && !options.resultNamesStandardOutput())) {
        return {};
    }
    return "the result would go to standard output, which is a terminal; redirect it "
           "(> FILE, or | PROGRAM) or name the result with -o PATH";
}

std::variant<CliOptions, int> parseCommandLine(const std::vector<std::string>& given) {
    const JobCommands commands = jobCommands();
    std::vector<std::string> jobNames;
    for (const auto& command : commands) {
        jobNames.push_back(command->info().name);
    }
    // -V and --version anywhere before "--" print the version, as --help prints the help.
    const std::string version = std::string(kProgram) + " " + std::string(kVersion);
    for (const std::string& arg : given) {
        if (arg == kEndOfOptions) {
            break;
        }
        if (arg == "-V" || arg == "--version") {
            return answered(version + "\n");
        }
    }
    // "help" and "help JOB" are --help and JOB --help.
    std::vector<std::string> args = given;
    if (!args.empty() && args.front() == kHelpWord) {
        if (args.size() > 2) {
            return usageError("help takes one JOB at most");
        }
        if (args.size() == 2 &&
            std::find(jobNames.begin(), jobNames.end(), args[1]) == jobNames.end()) {
            return usageError(unknownJob(args[1], jobNames));
        }
        args = args.size() == 1 ? std::vector<std::string>{"--help"}
                                : std::vector<std::string>{args[1], "--help"};
    }

    CLI::App app{programDescription(), std::string(kProgram)};
    // Set before the jobs are added, which take it over.
    const bool terminal = platform::isTerminal(platform::StdStream::Output);
    const std::size_t columns = std::max<std::size_t>(
        kNarrowestHelp,
        terminal ? platform::terminalColumns().value_or(kHelpColumns) : kHelpColumns);
    app.formatter(std::make_shared<HelpFormatter>(jobList(commands, columns), columns));
    app.set_help_flag("-h,--help", "Print this help (or a job's: morvane-cli help JOB)");
    app.set_version_flag("-V,--version", version);
    app.get_version_ptr()->description("Print the version");
    app.footer(programFooter());
    // Unknown words are collected rather than refused, so that the message can suggest a name.
    app.allow_extras();
    // "/x" is a path, never an option, on Windows too.
    app.allow_windows_style_options(false);
    // One job; a later job name is a FILE of that name.
    app.require_subcommand(0, 1);

    CommonTexts texts;
    FlagNames flags;
    // Before the job name: none when the words begin with it.
    const bool jobFirst = !args.empty() && std::find(jobNames.begin(), jobNames.end(),
                                                     args.front()) != jobNames.end();
    if (!jobFirst) {
        addCommonOptions(app, texts, flags, wordJobHelp());
    }

    // Only a job whose name is among the words can be the one parsed: the others are declared
    // bare, since declaring every job's options costs more than the rest of a small job's run.
    const auto end = std::find(args.begin(), args.end(), kEndOfOptions);
    std::vector<CLI::App*> subs;
    for (const auto& command : commands) {
        const JobInfo& info = command->info();
        CLI::App* sub = app.add_subcommand(info.name, info.description);
        subs.push_back(sub);
        if (std::find(args.begin(), end, info.name) == end) {
            continue;
        }
        sub->allow_extras();
        sub->set_help_flag("-h,--help", "Print this help");
        sub->footer("Example:\n  " + info.example + "\n\n" + info.footer);
        command->addOptions(*sub, texts, flags);
        addCommonOptions(*sub, texts, flags, info.common);
        if (!info.writesRecords) {
            hideRecordOutputOptions(*sub);
        }
        sub->add_option(info.fileName, texts.files, info.files)->type_name(info.fileName);
    }

    if (const std::optional<std::string> refusal = flagWithValue(args, flags)) {
        return usageError(*refusal, jobNamedIn(args, commands));
    }

    // CLI11 takes its arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return answered(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return answered(app, e);
    } catch (const CLI::CallForVersion& e) {
        return answered(app, e);
    } catch (const CLI::ParseError& e) {
        return usageError(e.what(), jobNamedIn(args, commands));
    }

    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!subs[i]->parsed()) {
            continue;
        }
        const JobCommand& command = *commands[i];
        if (const std::optional<int> refused = refuseMisplaced(command, *subs[i])) {
            return *refused;
        }
        if (const std::optional<int> refused = refuseExtras(app, *subs[i], command.info().name)) {
            return *refused;
        }
        return jobOptions(command, texts);
    }
    for (const std::string& word : app.remaining()) {
        if (!looksLikeOption(word)) {
            return usageError(unknownJob(word, jobNames));
        }
    }
    return usageError("no job given (one of " + namesList(jobNames) + ")");
}

} // namespace morvane::cli
